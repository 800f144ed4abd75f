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
#include <span>
#include <string_view>
#include <vector>

#include "boardsim/client/evemu_commands.h"
#include "boardsim/client/input_names.h"
#include "boardsim/protocol/event_record.h"
#include "boardsim/protocol/state_files.h"
#include "boardsim/server/board_namespace.h"
#include "boardsim/server/board_registry.h"
#include "boardsim/server/input_core.h"
#include "boardsim/server/options.h"
#include "cli/tool_diagnostics.h"

namespace boardsim {
namespace {

// Turns one request for input into event records and writes them to a board's device in a single
// write; the helpers for entering a board and opening its devices also serve the watch, panel and
// trace commands. Arguments are settled first, then the board is entered, and only then are the
// record size and the device looked up, because those paths mean the board's files only from
// inside it. A replay leaves this path right after the options are read and goes to
// replay_recording.
constexpr char kTool[] = "boardsim";

// Base 0 lets strtol take decimal, hex and octal: "103", "0x67" and "0147" are the same key code.
// errno is cleared first because strtol sets it on overflow but does not reset it on success;
// `end` catches text with no digits and text with something after them.
std::optional<long> parse_number(const char* text, long min, long max) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return std::nullopt;
  return value;
}

// TEXT as a number within 0 to 65535, or as one of `names` of `type` (any type when none).
std::optional<unsigned> parse_name_or_number(const char* text, std::span<const InputName> names,
                                             std::optional<unsigned> type) {
  // The number is tried first, so a code that has no entry in the table can still be given. The
  // upper bound is that of the record's 16-bit type and code fields.
  if (const auto number = parse_number(text, 0, 0xffff)) return static_cast<unsigned>(*number);
  // With a type given, a name of another type does not match: KEY_UP is found under EV_KEY but
  // yields nothing under EV_REL.
  for (const InputName& named : names)
    if (named.name == text && (!type || named.type == *type)) return named.number;
  return std::nullopt;
}

// Values from 256 up cannot collide with the characters getopt_long returns, such as 'h', ':' and
// '?'.
enum FeedOption { kBoard = 256, kRecordSize, kKey, kReplay, kFast };

constexpr option kFeedOptions[] = {
    {"board", required_argument, nullptr, kBoard},
    {"record-size", required_argument, nullptr, kRecordSize},
    {"key", required_argument, nullptr, kKey},
    {"replay", required_argument, nullptr, kReplay},
    {"fast", no_argument, nullptr, kFast},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// What the command line asks for, complete before the board is entered. An empty `board` means the
// one this process already runs in.
struct FeedRequest {
  std::string board;
  std::size_t record_size = 0;  // 0: the board's
  std::string device;
  std::vector<InputEvent> events;  // each followed by a SYN_REPORT unless it is one of EV_SYN
};

}  // namespace

std::optional<std::string> board_device(const std::string& name) {
  for (const auto& device : kInputDevices) {
    const std::string path = std::string(kDevInput) + "/" + std::string(device.file);
    // The short form is the last character of the device's file name, so "2" stands for event2.
    // Device names must therefore differ in that character, or the first in the table wins.
    if (name == path || name == device.file.substr(device.file.size() - 1)) return path;
  }
  return std::nullopt;
}

namespace {

// Reads DEVICE TYPE CODE VALUE into `request`; 0, or the usage error's status.
int parse_event_words(char** words, FeedRequest& request) {
  // The type is resolved first because it decides which code names are valid; it may itself be a
  // number, so "1 KEY_UP 1" works like "EV_KEY KEY_UP 1".
  const auto type = parse_name_or_number(words[1], kTypeNames, std::nullopt);
  const auto code = type ? parse_name_or_number(words[2], kCodeNames, *type) : std::nullopt;
  const auto value = parse_number(words[3], INT32_MIN, INT32_MAX);
  if (!type || !code || !value)
    return kit::cli::usage_error(kTool,
                                 "feed: TYPE and CODE are 0 to 65535 or names of them (EV_KEY "
                                 "KEY_UP), VALUE a 32-bit integer");
  // The ranges checked above make these narrowing casts lossless.
  request.events.push_back({static_cast<std::uint16_t>(*type), static_cast<std::uint16_t>(*code),
                            static_cast<std::int32_t>(*value)});
  return kit::cli::kExitOk;
}

}  // namespace

std::size_t board_record_size() {
  std::ifstream in(state::kRecordSize);
  std::string text;
  in >> text;
  // A file that cannot be read and a size that parse_record_size refuses both end as 0, which
  // callers must test before they build or read a record.
  return parse_record_size(text.c_str()).value_or(0);
}

std::optional<long> parse_record_count(const char* text) {
  char* end = nullptr;
  errno = 0;
  // Base 10 here, unlike parse_number: "010" is ten, not eight. Zero is refused, which leaves 0
  // free as the watch command's mark for no limit.
  const long count = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || count < 1 || count > 1000000)
    return std::nullopt;
  return count;
}

int open_board_device(const std::string& device, int flags, std::string& error) {
  const int fd = ::open(device.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // With O_NOFOLLOW, open fails with ELOOP when the last part of the path is a symbolic link;
    // the system's own text for that error would not tell the user what to change.
    error = errno == ELOOP ? "is a link; give the board's device itself" : std::strerror(errno);
    return -1;
  }
  struct stat opened {};
  struct stat served {};
  struct statfs file_system {};
  // The questions go to the open descriptor, not to the path, so the answers hold for the very
  // file the caller will use even if the path is replaced meanwhile. It must be a regular file on
  // a FUSE file system, and on the same one as kDevInput; a stat call that fails counts as a
  // refusal.
  if (::fstat(fd, &opened) != 0 || ::fstatfs(fd, &file_system) != 0 ||
      ::stat(kDevInput, &served) != 0 || file_system.f_type != FUSE_SUPER_MAGIC ||
      opened.st_dev != served.st_dev || !S_ISREG(opened.st_mode)) {
    error = std::string("is not one of the board's input devices (") + kDevInput + ")";
    ::close(fd);
    return -1;
  }
  // The caller owns the descriptor and closes it.
  return fd;
}

// After success with a named board, paths are looked up in the board's file system, so a file of
// the caller's must be opened before this call, as the trace command does with its output.
int enter_board_for(const char* command, const std::string& board) {
  if (!board.empty()) {
    if (!valid_board_name(board))
      return kit::cli::usage_error(kTool, "--board '%s' is not a board name", board.c_str());
    std::string error;
    if (!enter_named_board(board, error)) {
      kit::cli::report_error(kTool, board.c_str(), "%s", error.c_str());
      return kit::cli::kExitFailed;
    }
    return kit::cli::kExitOk;
  }
  if (inside_board()) return kit::cli::kExitOk;
  return kit::cli::usage_error(kTool,
                               "%s: not inside a board; run it from the board's COMMAND or "
                               "give --board NAME",
                               command);
}

int run_feed_command(int argc, char** argv) {
  FeedRequest request;
  const char* key = nullptr;
  const char* replay = nullptr;
  bool fast = false;
  opterr = 0;
  // Zero makes glibc start a fresh scan, whatever an earlier scan of another argument list left
  // behind.
  optind = 0;
  // The "+" stops at the first word that is no option, so the -1 in "1 EV_REL REL_X -1" stays a
  // VALUE. The ":" reports a missing argument as ':' instead of '?'.
  for (int option; (option = getopt_long(argc, argv, "+:h", kFeedOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(kUsage, stdout);
      return kit::cli::kExitOk;
    }
    if (option == kBoard) {
      request.board = optarg;
    } else if (option == kRecordSize) {
      const auto size = parse_record_size(optarg);
      if (!size) return kit::cli::usage_error(kTool, "--record-size '%s' is not 16 or 24", optarg);
      request.record_size = *size;
    } else if (option == kKey) {
      key = optarg;
    } else if (option == kReplay) {
      replay = optarg;
    } else if (option == kFast) {
      fast = true;
    } else {
      return kit::cli::option_error(kTool, option, argv);
    }
  }
  const int words = argc - optind;
  if (fast && replay == nullptr)
    return kit::cli::usage_error(kTool, "feed --fast needs --replay FILE");
  if (replay != nullptr) {
    if (key != nullptr)
      return kit::cli::usage_error(kTool, "feed takes --key or --replay, not both");
    if (words > 1)
      return kit::cli::usage_error(
          kTool, "feed --replay takes one DEVICE at most, not %d arguments", words);
    // The board has not been entered yet, so its name is passed along; an empty device means that
    // none was given.
    return replay_recording(request.board, replay, words == 1 ? argv[optind] : "", fast,
                            request.record_size);
  }
  if (key != nullptr) {
    if (words != 0)
      return kit::cli::usage_error(kTool, "feed --key takes no DEVICE TYPE CODE VALUE");
    // Only EV_KEY names are searched, so --key REL_X is refused, while any number up to 65535
    // passes.
    const auto code = parse_name_or_number(key, kCodeNames, EV_KEY);
    if (!code)
      return kit::cli::usage_error(kTool, "feed: --key '%s' is not a key's name or code", key);
    // A press and a release, each its own report, on the keys' device.
    request.device = *board_device("2");
    for (const std::int32_t value : {1, 0})
      request.events.push_back({EV_KEY, static_cast<std::uint16_t>(*code), value});
  } else {
    if (words != 4)
      return kit::cli::usage_error(kTool, "feed needs DEVICE TYPE CODE VALUE, not %d arguments",
                                   words);
    const auto device = board_device(argv[optind]);
    if (!device)
      return kit::cli::usage_error(kTool,
                                   "feed: DEVICE '%s' is not 1, 2, /dev/input/event1 or "
                                   "/dev/input/event2",
                                   argv[optind]);
    request.device = *device;
    // Exactly four words remain at this point, so words[0] is DEVICE and words[1] to words[3]
    // exist.
    if (const int status = parse_event_words(argv + optind, request); status != kit::cli::kExitOk)
      return status;
  }
  if (const int status = enter_board_for("feed", request.board); status != kit::cli::kExitOk)
    return status;

  const std::size_t board_size = board_record_size();
  // A record of the wrong size would be read as garbage or split across two reads: the host
  // would lose the event without a word, so it is refused here instead.
  if (board_size == 0) {
    kit::cli::report_error(kTool, state::kRecordSize,
                           "the board's record size cannot be read: nothing was fed");
    return kit::cli::kExitUsage;
  }
  // --record-size is an expectation to check, not an override: 16 on a board of 24-byte records
  // ends here, before the device is opened.
  if (request.record_size != 0 && request.record_size != board_size) {
    kit::cli::report_error(kTool, request.device.c_str(),
                           "the board takes %zu-byte records; a %zu-byte record is refused "
                           "(see boardsim --record-size)",
                           board_size, request.record_size);
    return kit::cli::kExitUsage;
  }
  // Each event is reported as a driver reports it, ended by a SYN_REPORT: the input core holds
  // it back until then.
  std::string records;
  // --key KEY_UP on a board of 24-byte records makes press, SYN_REPORT, release, SYN_REPORT: four
  // records, 96 bytes. An EV_SYN event given by hand stays a single record.
  for (const InputEvent& event : request.events) {
    records += state::event_record(board_size, event.type, event.code, event.value);
    if (event.type != EV_SYN) records += state::event_record(board_size, EV_SYN, SYN_REPORT, 0);
  }
  std::string error;
  const int fd = open_board_device(request.device, O_WRONLY | O_NONBLOCK, error);
  if (fd < 0) {
    kit::cli::report_error(kTool, request.device.c_str(), "%s", error.c_str());
    return kit::cli::kExitFailed;
  }
  // One write of at most PIPE_BUF bytes: the reports arrive together and whole.
  const ssize_t n = ::write(fd, records.data(), records.size());
  // Kept before close, which may overwrite errno.
  const int saved = errno;
  ::close(fd);
  if (n < 0 && saved == EMSGSIZE) {
    kit::cli::report_error(kTool, request.device.c_str(),
                           "its reader takes records of another size than the board's %zu "
                           "bytes: nothing was fed (start the board with the reader's "
                           "--record-size)",
                           board_size);
    return kit::cli::kExitUsage;
  }
  // `saved` means something only when the write returned -1; a short write sets no errno and gets
  // its own text.
  if (n != static_cast<ssize_t>(records.size())) {
    kit::cli::report_error(kTool, request.device.c_str(), "%s",
                           n < 0 ? std::strerror(saved) : "short write");
    return kit::cli::kExitFailed;
  }
  return kit::cli::kExitOk;
}

}  // namespace boardsim
