// SPDX-License-Identifier: MIT
#include "boardsim/client/evemu_commands.h"

#include <fcntl.h>
#include <getopt.h>
#include <limits.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "boardsim/client/feed_command.h"
#include "boardsim/protocol/event_record.h"
#include "boardsim/server/board_registry.h"
#include "boardsim/server/options.h"
#include "boardsim/trace/evemu_recording.h"
#include "cli/tool_diagnostics.h"

namespace boardsim {
namespace {

constexpr char kTool[] = "boardsim";
// A recording larger than this is no hand-made or recorded session: it is refused unread.
constexpr std::streamoff kLargestRecording = 64 << 20;
// A write that finds a reader's queue full waits for the reader this long, 1 ms at a time.
constexpr int kFullQueueWaitMs = 2000;

const InputDevice& device_of_path(const std::string& path) {
  return path.back() == '1' ? kInputDevices[0] : kInputDevices[1];
}

// Writes `records` (whole records, at most PIPE_BUF bytes) into `fd`; 0 or the exit status,
// said why.
int write_records(int fd, const std::string& device, const std::string& records,
                  std::size_t board_size) {
  for (int waited = 0;; ++waited) {
    const ssize_t n = ::write(fd, records.data(), records.size());
    if (n == static_cast<ssize_t>(records.size())) return kit::cli::kExitOk;
    const int saved = errno;
    if (n < 0 && (saved == ENOSPC || saved == EAGAIN) && waited < kFullQueueWaitMs) {
      ::usleep(1000);
      continue;
    }
    if (n < 0 && saved == EMSGSIZE) {
      kit::cli::report_error(kTool, device.c_str(),
                             "its reader takes records of another size than the board's %zu "
                             "bytes (start the board with the reader's --record-size)",
                             board_size);
      return kit::cli::kExitFailed;
    }
    kit::cli::report_error(kTool, device.c_str(), "%s",
                           n < 0 ? std::strerror(saved) : "short write");
    return kit::cli::kExitFailed;
  }
}

}  // namespace

int replay_recording(const std::string& board, const std::string& file, const std::string& device,
                     bool fast, std::size_t record_size) {
  std::optional<std::string> path;
  if (!device.empty() && !(path = board_device(device)))
    return kit::cli::usage_error(kTool,
                                 "feed: DEVICE '%s' is not 1, 2, /dev/input/event1 or "
                                 "/dev/input/event2",
                                 device.c_str());
  // What is wrong with the command line is said before the file is read.
  if (board.empty() ? !inside_board() : !valid_board_name(board))
    return enter_board_for("feed", board);
  // Read and checked whole in the caller's folder, before the board is entered or fed.
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) {
    kit::cli::report_error(kTool, file.c_str(), "%s", std::strerror(errno));
    return kit::cli::kExitFailed;
  }
  if (in.tellg() > kLargestRecording) {
    kit::cli::report_error(kTool, file.c_str(), "larger than 64 MiB: nothing was fed");
    return kit::cli::kExitFailed;
  }
  in.seekg(0);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    kit::cli::report_error(kTool, file.c_str(), "%s", std::strerror(errno));
    return kit::cli::kExitFailed;
  }
  std::size_t line = 0;
  std::string error;
  const auto recording = evemu::parse_recording(text, line, error);
  if (!recording) {
    kit::cli::report_error(kTool, (file + ":" + std::to_string(line)).c_str(),
                           "%s: nothing was fed", error.c_str());
    return kit::cli::kExitFailed;
  }
  if (!path) {
    const InputDevice* named = evemu::device_named(recording->name);
    if (named == nullptr) {
      const std::string where =
          recording->name_line == 0 ? file : file + ":" + std::to_string(recording->name_line);
      if (recording->name_line == 0)
        kit::cli::report_error(kTool, where.c_str(),
                               "has no N: line naming its device: give DEVICE; nothing was fed");
      else
        kit::cli::report_error(kTool, where.c_str(),
                               "names the device '%s', none of the board's (rotary-encoder, "
                               "gpio-keys): give DEVICE; nothing was fed",
                               recording->name.c_str());
      return kit::cli::kExitFailed;
    }
    path = board_device(std::string(named->file.substr(named->file.size() - 1)));
  }
  if (const int status = enter_board_for("feed", board); status != kit::cli::kExitOk) return status;
  const std::size_t board_size = board_record_size();
  if (board_size == 0) {
    kit::cli::report_error(kTool, path->c_str(),
                           "the board's record size cannot be read: nothing was fed");
    return kit::cli::kExitFailed;
  }
  if (record_size != 0 && record_size != board_size) {
    kit::cli::report_error(kTool, path->c_str(),
                           "the board takes %zu-byte records; a %zu-byte record is refused",
                           board_size, record_size);
    return kit::cli::kExitUsage;
  }
  const int fd = open_board_device(*path, O_WRONLY | O_NONBLOCK, error);
  if (fd < 0) {
    kit::cli::report_error(kTool, path->c_str(), "%s", error.c_str());
    return kit::cli::kExitFailed;
  }
  // The first event goes at once, each other as long after it as the recording says. The
  // events of one moment go in one write of at most PIPE_BUF bytes, so a reader gets them
  // together.
  const std::size_t per_write = PIPE_BUF / board_size;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const auto& events = recording->events;
  int status = kit::cli::kExitOk;
  for (std::size_t at = 0; at < events.size() && status == kit::cli::kExitOk;) {
    std::size_t end = at + 1;
    while (end < events.size() && end - at < per_write &&
           (fast || events[end].time_us == events[at].time_us))
      ++end;
    if (!fast) {
      const std::uint64_t offset = events[at].time_us - events.front().time_us;
      timespec due = start;
      due.tv_sec += static_cast<time_t>(offset / 1000000);
      due.tv_nsec += static_cast<long>(offset % 1000000) * 1000;
      if (due.tv_nsec >= 1000000000) {
        ++due.tv_sec;
        due.tv_nsec -= 1000000000;
      }
      while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
      }
    }
    std::string records;
    for (std::size_t i = at; i < end; ++i)
      records += state::event_record(board_size, events[i].event.type, events[i].event.code,
                                     events[i].event.value);
    status = write_records(fd, *path, records, board_size);
    at = end;
  }
  ::close(fd);
  return status;
}

namespace {

volatile sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }

}  // namespace

int run_record_command(int argc, char** argv) {
  static constexpr option kRecordOptions[] = {
      {"board", required_argument, nullptr, 'b'},
      {"count", required_argument, nullptr, 'c'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  std::string board;
  long count = 0;  // 0: until SIGINT or SIGTERM
  opterr = 0;
  optind = 0;
  for (int option; (option = getopt_long(argc, argv, "+:h", kRecordOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(kUsage, stdout);
      return kit::cli::kExitOk;
    }
    if (option == 'b') {
      board = optarg;
    } else if (option == 'c') {
      const std::optional<long> parsed = parse_record_count(optarg);
      if (!parsed)
        return kit::cli::usage_error(kTool, "--count '%s' is not 1 to 1000000 events", optarg);
      count = *parsed;
    } else {
      return kit::cli::option_error(kTool, option, argv);
    }
  }
  if (argc - optind > 1)
    return kit::cli::usage_error(kTool, "record takes one DEVICE at most, not %d arguments",
                                 argc - optind);
  // The keys by default, as feed --key.
  const auto device = board_device(argc - optind == 1 ? argv[optind] : "2");
  if (!device)
    return kit::cli::usage_error(
        kTool, "record: DEVICE '%s' is not 1, 2, /dev/input/event1 or /dev/input/event2",
        argv[optind]);
  if (const int status = enter_board_for("record", board); status != kit::cli::kExitOk)
    return status;
  const std::size_t size = board_record_size();
  if (size == 0) {
    kit::cli::report_error(kTool, device->c_str(), "the board's record size cannot be read");
    return kit::cli::kExitFailed;
  }
  std::string error;
  const int fd = open_board_device(*device, O_RDONLY, error);
  if (fd < 0) {
    kit::cli::report_error(kTool, device->c_str(), "%s", error.c_str());
    return kit::cli::kExitFailed;
  }
  // SIGINT and SIGTERM end the recording, not the program: what was recorded is written out.
  struct sigaction stop {};
  stop.sa_handler = request_stop;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGINT, &stop, nullptr);
  ::sigaction(SIGTERM, &stop, nullptr);
  const InputDevice& described = device_of_path(*device);
  utsname system{};
  ::uname(&system);
  std::fputs(evemu::header(described, described.name, system.release).c_str(), stdout);
  std::fputs(evemu::events_banner().c_str(), stdout);
  std::fflush(stdout);
  unsigned char record[24];
  std::int64_t first = -1;
  std::uint64_t last_report = 0;
  int status = kit::cli::kExitOk;
  for (long seen = 0; (count == 0 || seen < count) && !stop_requested;) {
    const ssize_t n = ::read(fd, record, size);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(size)) {
      kit::cli::report_error(kTool, device->c_str(), "%s",
                             n < 0 ? std::strerror(errno) : "the board has stopped");
      status = kit::cli::kExitFailed;
      break;
    }
    const state::RecordFields fields = state::decode_event_record(record, size);
    const std::int64_t time = fields.seconds * 1000000 + fields.microseconds;
    if (first < 0) first = time;
    const InputEvent event{fields.type, fields.code, fields.value};
    // As evemu-record counts: from a microsecond before the first event.
    const auto since = static_cast<std::uint64_t>(std::max<std::int64_t>(time - first, 0)) + 1;
    std::fputs(evemu::event_line(since, event, last_report).c_str(), stdout);
    // Each line out at once: a recording cut short still holds every event before the cut.
    if (std::fflush(stdout) != 0) break;  // the write error is reported at exit
    ++seen;
  }
  ::close(fd);
  return status;
}

}  // namespace boardsim
