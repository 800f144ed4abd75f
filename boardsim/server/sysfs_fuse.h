// SPDX-License-Identifier: MIT
// Serves the board's sysfs classes at a mount point through FUSE, in a thread of boardsim,
// and appends every write, accepted or refused, to the sysfs write log and the change stream,
// with the changes it made.
#pragma once

#include <mutex>
#include <string>
#include <thread>

#include "boardsim/server/change_log.h"
#include "boardsim/server/sysfs_model.h"

struct fuse;

namespace boardsim {

class SysfsServer {
 public:
  // `report_refusals`: print each refused write on stderr, since the shell only reports
  // "I/O error" and would hide the kernel's reason.
  SysfsServer(std::string log_path, bool report_refusals, ChangeLog& changes);
  ~SysfsServer();
  SysfsServer(const SysfsServer&) = delete;
  SysfsServer& operator=(const SysfsServer&) = delete;

  // Mounts at `mountpoint` and starts serving; false (with a message in `error`) on failure.
  bool start(const std::string& mountpoint, std::string& error);
  // Unmounts and waits for the serving thread.
  void stop();

  // Returns the model to its state at boot; safe beside the serving thread.
  void reset();

  // Called by the file system's operations, all on the serving thread, each holding the lock
  // for as long as it uses the model.
  std::unique_lock<std::mutex> hold() { return std::unique_lock(lock_); }
  SysfsModel& model() { return model_; }
  const std::string& mountpoint() const { return mountpoint_; }
  // Stores `value` at `path` (below the mount point) and logs the write; 0 or -errno.
  int write(const char* path, std::string_view value);

 private:
  std::mutex lock_;
  SysfsModel model_;
  std::string mountpoint_;
  std::string log_path_;
  int log_fd_ = -1;
  bool report_refusals_;
  ChangeLog& changes_;
  struct fuse* fuse_ = nullptr;
  std::thread thread_;

  void record_write(const std::string& path, std::string_view value, int error);
};

}  // namespace boardsim
