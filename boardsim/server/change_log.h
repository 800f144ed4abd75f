// SPDX-License-Identifier: MIT
// boardsim's side of the change stream (boardsim/protocol/change_stream.h): the one open
// stream its threads append to, and the lines of the changes a sysfs write made.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "boardsim/protocol/change_stream.h"
#include "boardsim/server/sysfs_model.h"

namespace boardsim {

class ChangeLog {
 public:
  ChangeLog() = default;
  ~ChangeLog();
  ChangeLog(const ChangeLog&) = delete;
  ChangeLog& operator=(const ChangeLog&) = delete;

  // Creates the stream and its clock origin, now; false (with `error` set) when it cannot.
  bool start(std::string& error);
  // Appends one line; safe from any thread. A line that cannot be written is reported on
  // stderr once, and the board runs on.
  void record(std::string_view kind, const std::vector<state::ChangeField>& fields);

 private:
  std::mutex lock_;
  int fd_ = -1;
  std::uint64_t origin_ = 0;
  bool failed_ = false;
};

struct StateChange {
  std::string_view kind;
  std::vector<state::ChangeField> fields;
};

// What differs between two states of the sysfs model, as the stream's `pwm`, `gpio` and
// `backlight` lines: the whole state of each channel, line or backlight that changed.
std::vector<StateChange> state_changes(const SysfsModel& before, const SysfsModel& after);

// The name of a kernel error (EINVAL for 22); "0" for 0, the number when it has no name.
std::string error_name(int error);

}  // namespace boardsim
