// SPDX-License-Identifier: MIT
#include "boardsim/client/simulated_board_link.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "boardsim/client/feed_command.h"
#include "boardsim/protocol/event_record.h"
#include "boardsim/protocol/state_files.h"
#include "boardsim/server/board_registry.h"

namespace boardsim {
namespace {

double now_ms() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) / 1000.0;
}

std::optional<std::string> whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return content;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

std::vector<std::vector<std::string>> records_of(const char* path) {
  return state::decode_records(whole_file(path).value_or(""));
}

// "EINVAL (Invalid argument)" for a refused write's errno.
std::string kernel_answer(int error) {
  if (error == 0) return {};
  const char* name = ::strerrorname_np(error);
  return std::string(name != nullptr ? name : "E?") + " (" + std::strerror(error) + ")";
}

// The text of a write as the log shows it: its line feed dropped.
std::string written(std::string value) {
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

}  // namespace

SimulatedBoardLink::~SimulatedBoardLink() {
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
}

bool SimulatedBoardLink::start(std::string& error) {
  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd_ < 0 || ::inotify_add_watch(inotify_fd_, state::kDir,
                                             IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO) < 0) {
    error = std::string(state::kDir) + ": " + std::strerror(errno);
    return false;
  }
  // What was logged before the panel started is not news.
  for (const char* log : state::kLogs) new_records(log);
  return true;
}

std::optional<std::string> SimulatedBoardLink::read_file(const std::string& path) {
  return whole_file(path);
}

std::vector<std::string> SimulatedBoardLink::loaded_modules() {
  std::vector<std::string> modules;
  for (auto& record : records_of(state::kLoadedModules))
    if (!record.empty()) modules.push_back(std::move(record[0]));
  return modules;
}

board_panel::SerialExchange SimulatedBoardLink::serial_exchange() {
  board_panel::SerialExchange exchange;
  const auto received = records_of(state::kBleReceived);
  const auto sent = records_of(state::kBleSent);
  if (!received.empty() && !received.back().empty()) exchange.received = received.back()[0];
  if (!sent.empty() && !sent.back().empty()) exchange.sent = sent.back()[0];
  static const std::regex kAddress("BLEMAC:([0-9A-Fa-f]{12})");
  for (const auto& record : sent) {
    std::smatch match;
    if (!record.empty() && std::regex_search(record[0], match, kAddress))
      exchange.address = match[1];
  }
  return exchange;
}

bool SimulatedBoardLink::feed(const std::string& device, std::uint16_t type, std::uint16_t code,
                              std::int32_t value, std::string& error) {
  const std::size_t size = board_record_size();
  if (size == 0) {
    error = "the board's record size cannot be read";
    return false;
  }
  const std::string records = state::event_record(size, type, code, value) +
                              state::event_record(size, EV_SYN, SYN_REPORT, 0);
  const int fd = open_board_device(device, O_WRONLY | O_NONBLOCK, error);
  if (fd < 0) return false;
  const ssize_t n = ::write(fd, records.data(), records.size());
  const int saved = errno;
  ::close(fd);
  if (n == static_cast<ssize_t>(records.size())) return true;
  error = n < 0 ? std::strerror(saved) : "short write";
  return false;
}

std::vector<std::vector<std::string>> SimulatedBoardLink::new_records(const char* path) {
  const std::string log = whole_file(path).value_or("");
  std::size_t& done = read_to_[path];
  // A reset empties the logs: what follows starts from their beginning.
  if (log.size() < done) done = 0;
  const std::size_t end = log.rfind('\n');
  if (end == std::string::npos || end + 1 <= done) return {};
  auto records = state::decode_records(std::string_view(log).substr(done, end + 1 - done));
  done = end + 1;
  return records;
}

bool SimulatedBoardLink::collect_changes(std::vector<board_panel::LogEntry>& log) {
  char events[4096];
  while (::read(inotify_fd_, events, sizeof events) > 0) {
  }
  const double now = now_ms();
  for (auto& record : new_records(state::kSysfsWrites))
    if (record.size() == 3)
      log.push_back({now, "sysfs", record[0] + " <- " + written(record[1]),
                     kernel_answer(std::atoi(record[2].c_str()))});
  for (auto& record : new_records(state::kModuleRequests))
    if (!record.empty()) log.push_back({now, "module", record[0], ""});
  for (auto& record : new_records(state::kBleReceived))
    if (!record.empty()) log.push_back({now, "serial", "received " + record[0], ""});
  for (auto& record : new_records(state::kBleSent))
    if (!record.empty()) log.push_back({now, "serial", "sent " + record[0], ""});
  new_records(state::kShellCommands);
  return inside_board();
}

}  // namespace boardsim
