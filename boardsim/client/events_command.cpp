// SPDX-License-Identifier: MIT
#include "boardsim/client/events_command.h"

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "boardsim/client/feed_command.h"
#include "boardsim/protocol/change_stream.h"
#include "boardsim/protocol/state_files.h"
#include "boardsim/server/options.h"
#include "cli/tool_diagnostics.h"

namespace boardsim {
namespace {

constexpr char kTool[] = "boardsim";

constexpr option kEventsOptions[] = {
    {"board", required_argument, nullptr, 'b'},
    {"follow", no_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A wait with nothing new still looks at the board this often, should a wake-up be missed.
constexpr int kPollMilliseconds = 500;

// A pidfd of the boardsim process behind a board entered from outside, which becomes readable
// when that process ends; -1 inside the board, whose processes end with it.
int board_process(bool entered_from_outside) {
  if (!entered_from_outside) return -1;
  std::ifstream ready(state::kReadyMarker);
  long pid = 0;
  if (!(ready >> pid) || pid <= 0) return -1;
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

class StreamReader {
 public:
  explicit StreamReader(int fd) : fd_(fd) {}

  // Writes out every whole line there is now; false when the stream cannot be read. Sets
  // `stopped` once the board's last line has gone out.
  bool pass_on(bool& stopped) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      pending_.append(buffer, static_cast<std::size_t>(n));
      // A line being written may be seen in part: only whole lines go out.
      const std::size_t end = pending_.rfind('\n');
      if (end == std::string::npos) continue;
      const std::string_view lines(pending_.data(), end + 1);
      std::fwrite(lines.data(), 1, lines.size(), stdout);
      stopped = stopped || ends_with_stop(lines);
      pending_.erase(0, end + 1);
      if (std::fflush(stdout) != 0) return true;  // the write error is reported at exit
    }
  }

 private:
  // The board writes nothing after its `stop` line, so only the last line can be it.
  static bool ends_with_stop(std::string_view lines) {
    lines.remove_suffix(1);
    const std::size_t start = lines.rfind('\n');
    const auto change =
        state::parse_change_line(start == std::string_view::npos ? lines : lines.substr(start + 1));
    return change && change->kind == "stop";
  }

  int fd_;
  std::string pending_;
};

int follow(StreamReader& reader, bool from_outside) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 || ::inotify_add_watch(watch, state::kChangeStream, IN_MODIFY) < 0) {
    kit_tool::report_error(kTool, state::kChangeStream, "%s", std::strerror(errno));
    return kit_tool::kExitFailed;
  }
  const int board = board_process(from_outside);
  // Read after the watch is set, so that no line written in between is waited for.
  for (bool stopped = false, board_ended = false;;) {
    if (!reader.pass_on(stopped)) {
      kit_tool::report_error(kTool, state::kChangeStream, "%s", std::strerror(errno));
      return kit_tool::kExitFailed;
    }
    if (stopped) return kit_tool::kExitOk;
    if (board_ended) {
      kit_tool::report_error(kTool, state::kChangeStream, "the board ended without its stop line");
      return kit_tool::kExitFailed;
    }
    pollfd fds[2] = {{watch, POLLIN, 0}, {board, POLLIN, 0}};
    const int ready = ::poll(fds, board >= 0 ? 2 : 1, kPollMilliseconds);
    if (ready < 0 && errno != EINTR) {
      kit_tool::report_error(kTool, state::kChangeStream, "%s", std::strerror(errno));
      return kit_tool::kExitFailed;
    }
    char drained[4096];
    while (::read(watch, drained, sizeof drained) > 0) {
    }
    board_ended = board >= 0 && (fds[1].revents & POLLIN) != 0;
  }
}

}  // namespace

int run_events_command(int argc, char** argv) {
  std::string board;
  bool follow_stream = false;
  opterr = 0;
  optind = 0;
  for (int option; (option = getopt_long(argc, argv, "+:h", kEventsOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(kUsage, stdout);
      return kit_tool::kExitOk;
    }
    if (option == 'b')
      board = optarg;
    else if (option == 'f')
      follow_stream = true;
    else
      return kit_tool::option_error(kTool, option, argv);
  }
  if (optind < argc)
    return kit_tool::usage_error(kTool, "events: unexpected argument '%s'", argv[optind]);
  if (const int status = enter_board_for("events", board); status != kit_tool::kExitOk)
    return status;
  const int stream = ::open(state::kChangeStream, O_RDONLY | O_CLOEXEC);
  if (stream < 0) {
    kit_tool::report_error(kTool, state::kChangeStream, "%s", std::strerror(errno));
    return kit_tool::kExitFailed;
  }
  StreamReader reader(stream);
  if (follow_stream) return follow(reader, !board.empty());
  bool stopped = false;
  if (reader.pass_on(stopped)) return kit_tool::kExitOk;
  kit_tool::report_error(kTool, state::kChangeStream, "%s", std::strerror(errno));
  return kit_tool::kExitFailed;
}

}  // namespace boardsim
