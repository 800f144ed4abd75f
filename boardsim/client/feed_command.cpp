// SPDX-License-Identifier: MIT
#include "boardsim/client/feed_command.h"

#include <fcntl.h>
#include <getopt.h>
#include <linux/input.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "boardsim/protocol/event_record.h"
#include "boardsim/protocol/state_files.h"
#include "boardsim/server/board_namespace.h"
#include "boardsim/server/board_registry.h"
#include "boardsim/server/options.h"
#include "cli/tool_diagnostics.h"

namespace boardsim {
namespace {

// Writes one input event record to a device of the board, and holds the step of entering a board
// that exec uses too. Arguments are checked first, while nothing has been touched; then the
// process enters the board, because the record size and the device are looked up by paths that
// mean the board's files only there. The size is settled before the device is opened, and the
// record goes out in a single write.
constexpr char kTool[] = "boardsim";

// Base 0 lets the prefix choose the notation: "16", "0x10" and "020" all give 16. Text with no
// digits or with anything after them, such as "12x", gives nothing, and errno catches numbers too
// large for long, which strtol would otherwise clamp to its limits.
std::optional<long> parse_number(const char* text, long min, long max) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return std::nullopt;
  return value;
}

// Starts above every character code, so these values cannot clash with 'h' or with the '?' and ':'
// that getopt_long returns for errors.
enum FeedOption { kBoard = 256, kRecordSize };

constexpr option kFeedOptions[] = {
    {"board", required_argument, nullptr, kBoard},
    {"record-size", required_argument, nullptr, kRecordSize},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

struct FeedRequest {
  std::string board;
  std::size_t record_size = 0;  // 0: the board's
  std::string device;
  std::uint16_t type = 0;
  std::uint16_t code = 0;
  std::int32_t value = 0;
};

// The board's record size, or 0 when it cannot be read.
std::size_t board_record_size() {
  std::ifstream in(state::kRecordSize);
  std::string text;
  in >> text;
  // Content that does not parse becomes 0, which run_feed_command takes as a reason to feed
  // nothing.
  return parse_record_size(text.c_str()).value_or(0);
}

// Opens DEVICE for one record: one of the input devices boardsim serves at kDevInput itself,
// never a link, a pipe or another file put in its place, which feed (often root's) would
// otherwise write into. -1 with `error` set when it is not.
int open_board_device(const std::string& device, std::string& error) {
  // O_NOFOLLOW makes a link as the last part of the path fail with ELOOP, and O_NONBLOCK keeps the
  // open from hanging on a pipe that has no reader.
  const int fd = ::open(device.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ELOOP ? "is a link; give the board's device itself" : std::strerror(errno);
    return -1;
  }
  struct stat opened {};
  struct stat served {};
  struct statfs file_system {};
  // The checks on DEVICE go through the open descriptor, not the path, so the file examined is the
  // one written even if the name is changed meanwhile. An equal st_dev ties it to the file system
  // mounted at kDevInput; being on some other FUSE mount is not enough.
  if (::fstat(fd, &opened) != 0 || ::fstatfs(fd, &file_system) != 0 ||
      ::stat(kDevInput, &served) != 0 || file_system.f_type != FUSE_SUPER_MAGIC ||
      opened.st_dev != served.st_dev || !S_ISREG(opened.st_mode)) {
    error = std::string("is not one of the board's input devices (") + kDevInput + ")";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// A given name is entered without asking whether the process is already inside a board. A
// malformed name, or no board at all, is a usage error; a board that cannot be entered is a
// failure. Callers go on only with kExitOk.
int enter_board_for(const char* command, const std::string& board) {
  if (!board.empty()) {
    if (!valid_board_name(board))
      return kit_tool::usage_error(kTool, "--board '%s' is not a board name", board.c_str());
    std::string error;
    if (!enter_named_board(board, error)) {
      kit_tool::report_error(kTool, board.c_str(), "%s", error.c_str());
      return kit_tool::kExitFailed;
    }
    return kit_tool::kExitOk;
  }
  if (inside_board()) return kit_tool::kExitOk;
  return kit_tool::usage_error(kTool,
                               "%s: not inside a board; run it from the board's COMMAND or "
                               "give --board NAME",
                               command);
}

int run_feed_command(int argc, char** argv) {
  FeedRequest request;
  opterr = 0;
  optind = 0;
  // The leading "+" also protects a negative VALUE: in "feed 1 2 0 -1" parsing stops at the
  // device, so -1 stays an argument and argc - optind is 5 - 1 = 4.
  for (int option; (option = getopt_long(argc, argv, "+:h", kFeedOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(kUsage, stdout);
      return kit_tool::kExitOk;
    }
    if (option == kBoard) {
      request.board = optarg;
    } else if (option == kRecordSize) {
      const auto size = parse_record_size(optarg);
      if (!size) return kit_tool::usage_error(kTool, "--record-size '%s' is not 16 or 24", optarg);
      request.record_size = *size;
    } else {
      return kit_tool::option_error(kTool, option, argv);
    }
  }
  if (argc - optind != 4)
    return kit_tool::usage_error(kTool, "feed needs DEVICE TYPE CODE VALUE, not %d arguments",
                                 argc - optind);
  request.device = argv[optind];
  // Shorthand: "1" becomes "/dev/input/event1". Other text is taken as a path and left for
  // open_board_device to judge.
  if (request.device == "1" || request.device == "2")
    request.device = "/dev/input/event" + request.device;
  // These ranges make the later casts to 16 and 32 bits lossless.
  const auto type = parse_number(argv[optind + 1], 0, 0xffff);
  const auto code = parse_number(argv[optind + 2], 0, 0xffff);
  const auto value = parse_number(argv[optind + 3], INT32_MIN, INT32_MAX);
  if (!type || !code || !value)
    return kit_tool::usage_error(kTool,
                                 "feed: TYPE and CODE are 0 to 65535, VALUE a 32-bit integer");
  if (const int status = enter_board_for("feed", request.board); status != kit_tool::kExitOk)
    return status;

  const std::size_t board_size = board_record_size();
  // A record of the wrong size would be read as garbage or split across two reads: the host
  // would lose the event without a word, so it is refused here instead.
  if (board_size == 0) {
    kit_tool::report_error(kTool, state::kRecordSize,
                           "the board's record size cannot be read: nothing was fed");
    return kit_tool::kExitUsage;
  }
  // The option never changes what is written; it only lets the caller state the size it expects
  // and be refused on a mismatch.
  if (request.record_size != 0 && request.record_size != board_size) {
    kit_tool::report_error(kTool, request.device.c_str(),
                           "the board takes %zu-byte records; a %zu-byte record is refused "
                           "(see boardsim --record-size)",
                           board_size, request.record_size);
    return kit_tool::kExitUsage;
  }
  // With 16-byte records the two time fields take 8 bytes, so type sits at offset 8, code at 10
  // and value at 12; with 24 bytes they sit at 16, 18 and 20.
  const std::string record =
      state::event_record(board_size, static_cast<std::uint16_t>(*type),
                          static_cast<std::uint16_t>(*code), static_cast<std::int32_t>(*value));
  std::string error;
  const int fd = open_board_device(request.device, error);
  if (fd < 0) {
    kit_tool::report_error(kTool, request.device.c_str(), "%s", error.c_str());
    return kit_tool::kExitFailed;
  }
  // One write of at most PIPE_BUF bytes: the reader gets the record whole.
  const ssize_t n = ::write(fd, record.data(), record.size());
  // Kept because close may overwrite errno, which both checks below depend on.
  const int saved = errno;
  ::close(fd);
  if (n < 0 && saved == EMSGSIZE) {
    kit_tool::report_error(kTool, request.device.c_str(),
                           "its reader takes records of another size than the board's %zu "
                           "bytes: nothing was fed (start the board with the reader's "
                           "--record-size)",
                           board_size);
    return kit_tool::kExitUsage;
  }
  // Covers a failed write as well, since -1 never equals the record's size; errno means something
  // only in that case.
  if (n != static_cast<ssize_t>(record.size())) {
    kit_tool::report_error(kTool, request.device.c_str(), "%s",
                           n < 0 ? std::strerror(saved) : "short write");
    return kit_tool::kExitFailed;
  }
  return kit_tool::kExitOk;
}

}  // namespace boardsim
