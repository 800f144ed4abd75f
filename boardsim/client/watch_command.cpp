// SPDX-License-Identifier: MIT
#include "boardsim/client/watch_command.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boardsim/client/feed_command.h"
#include "boardsim/client/input_names.h"
#include "boardsim/protocol/event_record.h"
#include "boardsim/server/options.h"
#include "cli/tool_diagnostics.h"

namespace boardsim {
namespace {

// Prints each record a board's input device delivers as one line of text, until the wanted count
// is reached or reading fails. The arguments are checked first, then the board is entered, its
// record size read and the device opened, with the same helpers as the feed command. The size must
// be known before the first read, since it sets both how much is read and how the bytes are
// decoded.
constexpr char kTool[] = "boardsim";

// The letters are only return values: the short option string lists h alone, so -b and -c are
// refused.
constexpr option kWatchOptions[] = {
    {"board", required_argument, nullptr, 'b'},
    {"count", required_argument, nullptr, 'c'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// One record of `size` bytes (16 or 24, little-endian) as a line:
// "time 1702900000.123456, type 1 (EV_KEY), code 103 (KEY_UP), value 1".
std::string record_line(const unsigned char* record, std::size_t size) {
  const auto [seconds, microseconds, type, code, value] = state::decode_event_record(record, size);
  // A number without a name in the tables is printed bare, as in "type 3 (EV_ABS), code 0".
  const auto named = [](unsigned number, std::optional<std::string_view> name) {
    std::string text = std::to_string(number);
    if (name) text += " (" + std::string(*name) + ")";
    return text;
  };
  // Two 64-bit numbers of up to 20 characters, the point and the final zero byte need 42 bytes at
  // most.
  char time[48];
  // The padding keeps the fraction true: 42 microseconds print as .000042, not .42.
  std::snprintf(time, sizeof time, "%lld.%06lld", static_cast<long long>(seconds),
                static_cast<long long>(microseconds));
  // The code is looked up under its type because numbers repeat between types: 0 is SYN_REPORT
  // under EV_SYN and REL_X under EV_REL.
  return std::string("time ") + time + ", type " +
         named(type, input_name(kTypeNames, std::nullopt, type)) + ", code " +
         named(code, input_name(kCodeNames, type, code)) + ", value " + std::to_string(value);
}

}  // namespace

int run_watch_command(int argc, char** argv) {
  std::string board;
  long count = 0;  // 0: until interrupted
  opterr = 0;
  optind = 0;
  for (int option; (option = getopt_long(argc, argv, "+:h", kWatchOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(kUsage, stdout);
      return kit::cli::kExitOk;
    }
    if (option == 'b') {
      board = optarg;
    } else if (option == 'c') {
      const std::optional<long> parsed = parse_record_count(optarg);
      if (!parsed)
        return kit::cli::usage_error(kTool, "--count '%s' is not 1 to 1000000 records", optarg);
      count = *parsed;
    } else {
      return kit::cli::option_error(kTool, option, argv);
    }
  }
  if (argc - optind != 1)
    return kit::cli::usage_error(kTool, "watch needs one DEVICE, not %d arguments", argc - optind);
  const auto device = board_device(argv[optind]);
  if (!device)
    return kit::cli::usage_error(
        kTool, "watch: DEVICE '%s' is not 1, 2, /dev/input/event1 or /dev/input/event2",
        argv[optind]);
  if (const int status = enter_board_for("watch", board); status != kit::cli::kExitOk)
    return status;
  const std::size_t size = board_record_size();
  if (size == 0) {
    kit::cli::report_error(kTool, device->c_str(), "the board's record size cannot be read");
    return kit::cli::kExitFailed;
  }
  std::string error;
  // Without O_NONBLOCK, unlike feed: this reader means to wait for the next record.
  const int fd = open_board_device(*device, O_RDONLY, error);
  if (fd < 0) {
    kit::cli::report_error(kTool, device->c_str(), "%s", error.c_str());
    return kit::cli::kExitFailed;
  }
  // As evdev, the device hands this reader its own copy of every record from now on; one
  // record per read, and each line out at once, so a pipe sees the records as they come.
  unsigned char record[24];
  // `seen` grows only after a line has been flushed, so an interrupted read does not use up the
  // count.
  for (long seen = 0; count == 0 || seen < count;) {
    const ssize_t n = ::read(fd, record, size);
    if (n < 0 && errno == EINTR) continue;
    // End of file, a read of 0, arrives here as well as an error, so a board that stops before the
    // count is reached gives kExitFailed; so does a partial record, which could not be decoded.
    if (n != static_cast<ssize_t>(size)) {
      kit::cli::report_error(kTool, device->c_str(), "%s",
                             n < 0 ? std::strerror(errno) : "the board has stopped");
      ::close(fd);
      return kit::cli::kExitFailed;
    }
    std::printf("%s\n", record_line(record, size).c_str());
    if (std::fflush(stdout) != 0) break;  // the write error is reported at exit
    ++seen;
  }
  ::close(fd);
  return kit::cli::kExitOk;
}

}  // namespace boardsim
