// SPDX-License-Identifier: MIT
// Serves the board's input event devices, /dev/input/event1 (the rotary encoder) and event2
// (the keys), through FUSE in threads of boardsim. As with the kernel's evdev, records written
// to a device (by `boardsim feed`) pass the input core's filter (input_core.h) and what it lets
// through reaches every file opened for reading since: a read blocks until records are there
// and returns what is there, up to its size. The devices answer the input ioctls a host or
// `kitctl doctor` asks (version, name, capability bits) as the kernel's drivers would, and take
// whole records only. Every record written, taken or refused, and every record a reader gets
// goes to the change stream.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "boardsim/server/change_log.h"

struct fuse;

namespace boardsim {

class InputServer {
 public:
  explicit InputServer(ChangeLog& changes) : changes_(changes) {}
  ~InputServer();
  InputServer(const InputServer&) = delete;
  InputServer& operator=(const InputServer&) = delete;

  // Mounts at `mountpoint` and starts serving devices of `record_size`-byte records; false
  // (with a message in `error`) on failure.
  bool start(const std::string& mountpoint, std::size_t record_size, std::string& error);
  // Ends every waiting read, unmounts and waits for the serving threads.
  void stop();
  // Drops every record fed but not yet read and lets every key up, as at boot. Open readers
  // stay open: a blocked read goes on waiting and gets the next record fed.
  void reset();

  std::size_t record_size() const { return record_size_; }
  ChangeLog& changes() { return changes_; }

 private:
  ChangeLog& changes_;
  struct fuse* fuse_ = nullptr;
  std::size_t record_size_ = 0;
  std::string mountpoint_;
  std::vector<std::thread> workers_;
};

}  // namespace boardsim
