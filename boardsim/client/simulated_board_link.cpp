// SPDX-License-Identifier: MIT
#include "boardsim/client/simulated_board_link.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <span>

#include "boards/panel/change_log_entry.h"
#include "boardsim/client/feed_command.h"
#include "boardsim/protocol/change_stream.h"
#include "boardsim/protocol/event_record.h"
#include "boardsim/protocol/state_files.h"

namespace boardsim {
namespace {

// Gives the panel its view of a running board: state files are read anew on each request, input
// goes out as one event with its SYN_REPORT, and lines of the change stream become log entries.
// start must succeed before collect_changes, since it opens the stream, sets the inotify watch on
// it and works out the wall-clock moment from which entries are timed. The inotify descriptor is
// what change_fd hands out; collect_changes empties it and then reads the stream from where it
// last stopped. In whole_file a failed read discards what was read so far, so an empty result
// means an empty file.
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

// A file that cannot be read counts as one without content, so callers cannot tell the two apart.
std::vector<std::vector<std::string>> records_of(const char* path) {
  return state::decode_records(whole_file(path).value_or(""));
}

}  // namespace

SimulatedBoardLink::~SimulatedBoardLink() {
  for (const int fd : {inotify_fd_, stream_fd_})
    if (fd >= 0) ::close(fd);
}

// On failure the descriptors opened so far stay in the members, and the destructor closes them.
bool SimulatedBoardLink::start(std::string& error) {
  // IN_NONBLOCK is what lets the draining loop in collect_changes end once no notice is left.
  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stream_fd_ = ::open(state::kChangeStream, O_RDONLY | O_CLOEXEC);
  clock_origin_ = state::read_clock_origin();
  if (inotify_fd_ < 0 || stream_fd_ < 0 ||
      ::inotify_add_watch(inotify_fd_, state::kChangeStream, IN_MODIFY) < 0) {
    error = std::string(state::kChangeStream) + ": " + std::strerror(errno);
    return false;
  }
  if (clock_origin_ == 0) {
    error = std::string(state::kClockOrigin) + ": the board's start cannot be read";
    return false;
  }
  timespec wall{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  const std::uint64_t monotonic = state::monotonic_nanoseconds();
  const double wall_ms =
      static_cast<double>(wall.tv_sec) * 1e3 + static_cast<double>(wall.tv_nsec) / 1e6;
  // The time since the board's start is taken off the wall clock: with the monotonic clock at 500
  // s and the origin at 400 s, the start lies 100,000 ms before now. It is computed once, so a
  // later change of the wall clock does not shift the entries.
  board_start_ms_ = wall_ms - static_cast<double>(monotonic - clock_origin_) / 1e6;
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
  static const std::regex address_pattern("BLEMAC:([0-9A-Fa-f]{12})");
  // No break on a match: the last address sent wins. Only the twelve hex digits are kept, without
  // the prefix.
  for (const auto& record : sent) {
    std::smatch match;
    if (!record.empty() && std::regex_search(record[0], match, address_pattern))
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
  // Both records go out in one write, so the event does not wait for a separate SYN_REPORT.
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

bool SimulatedBoardLink::collect_changes(std::vector<board_panel::LogEntry>& log) {
  char drained[4096];
  // The notices are drained before the stream is read: a line added after the drain raises a new
  // notice, whereas the opposite order could discard the notice of a line not yet read.
  while (::read(inotify_fd_, drained, sizeof drained) > 0) {
  }
  char buffer[65536];
  // A read of 0 is only the end for now; the file offset stays there and the next call goes on
  // from it.
  for (ssize_t n; (n = ::read(stream_fd_, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  // A line being written may be seen in part: only whole lines are taken.
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    const auto change =
        state::parse_change_line(std::string_view(pending_).substr(start, end - start));
    if (!change) continue;
    // The loop still goes on, so entries up to the end of the buffer are delivered together with
    // the false result, and later calls return false too.
    if (change->kind == "stop") stopped_ = true;
    if (auto entry = board_panel::change_log_entry(*change)) {
      // `micros` counts from the board's start: 2,500,000 places the entry 2,500 ms after it.
      entry->time_ms = board_start_ms_ + static_cast<double>(change->micros) / 1e3;
      log.push_back(std::move(*entry));
    }
  }
  // `start` is just past the last newline: of "a\nb\nc" only "c" is kept, to be completed by the
  // next read.
  pending_.erase(0, start);
  return !stopped_;
}

}  // namespace boardsim
