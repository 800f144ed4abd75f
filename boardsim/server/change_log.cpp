// SPDX-License-Identifier: MIT
#include "boardsim/server/change_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace boardsim {

ChangeLog::~ChangeLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool ChangeLog::start(std::string& error) {
  origin_ = state::monotonic_nanoseconds();
  const std::string origin = std::to_string(origin_) + "\n";
  const int origin_fd = ::open(state::kClockOrigin, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool stored = origin_fd >= 0 && ::write(origin_fd, origin.data(), origin.size()) ==
                                            static_cast<ssize_t>(origin.size());
  if (origin_fd >= 0) ::close(origin_fd);
  fd_ = ::open(state::kChangeStream, O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (!stored || fd_ < 0) {
    error = std::string(stored ? state::kChangeStream : state::kClockOrigin) + ": " +
            std::strerror(errno);
    return false;
  }
  return true;
}

void ChangeLog::record(std::string_view kind, const std::vector<state::ChangeField>& fields) {
  std::lock_guard hold(lock_);
  if (fd_ < 0 || state::append_change(fd_, origin_, kind, fields) || failed_) return;
  failed_ = true;
  std::fprintf(stderr, "boardsim: %s: %s\n", state::kChangeStream, std::strerror(errno));
}

std::vector<StateChange> state_changes(const SysfsModel& before, const SysfsModel& after) {
  std::vector<StateChange> changes;
  const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  for (unsigned i = 0; i < SysfsModel::kPwmChannels; ++i) {
    const PwmChannel& was = before.pwm(i);
    const PwmChannel& is = after.pwm(i);
    if (was.exported == is.exported && was.period == is.period && was.duty_cycle == is.duty_cycle &&
        was.inversed == is.inversed && was.enabled == is.enabled)
      continue;
    changes.push_back({"pwm",
                       {{"channel", std::to_string(i)},
                        {"exported", flag(is.exported)},
                        {"enable", flag(is.enabled)},
                        {"polarity", is.inversed ? "inversed" : "normal"},
                        {"period", std::to_string(is.period)},
                        {"duty_cycle", std::to_string(is.duty_cycle)}}});
  }
  for (unsigned i = 0; i < SysfsModel::kGpioLines; ++i) {
    const GpioLine& was = before.gpio(i);
    const GpioLine& is = after.gpio(i);
    if (was.exported == is.exported && was.output == is.output && was.high == is.high) continue;
    changes.push_back({"gpio",
                       {{"line", std::to_string(i)},
                        {"exported", flag(is.exported)},
                        {"direction", is.output ? "out" : "in"},
                        {"value", flag(is.high)}}});
  }
  if (before.backlight() != after.backlight())
    changes.push_back({"backlight", {{"level", std::to_string(after.backlight())}}});
  return changes;
}

std::string error_name(int error) {
  if (error == 0) return "0";
  if (const char* name = ::strerrorname_np(error)) return name;
  return std::to_string(error);
}

}  // namespace boardsim
