// SPDX-License-Identifier: MIT
#include "boardsim/client/trace_command.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "boardsim/client/change_follower.h"
#include "boardsim/client/feed_command.h"
#include "boardsim/server/options.h"
#include "boardsim/trace/vcd_trace.h"
#include "cli/tool_diagnostics.h"

namespace boardsim {
namespace {

constexpr char kTool[] = "boardsim";

constexpr option kTraceOptions[] = {
    {"board", required_argument, nullptr, 'b'},
    {"vcd", required_argument, nullptr, 'v'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

// An interrupted trace still writes what it has followed: the signals only end the wait.
void stop_on_signals() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int run_trace_command(int argc, char** argv) {
  std::string board;
  std::string vcd;
  opterr = 0;
  optind = 0;
  for (int option; (option = getopt_long(argc, argv, "+:h", kTraceOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(kUsage, stdout);
      return kit::cli::kExitOk;
    }
    if (option == 'b')
      board = optarg;
    else if (option == 'v')
      vcd = optarg;
    else
      return kit::cli::option_error(kTool, option, argv);
  }
  if (optind < argc)
    return kit::cli::usage_error(kTool, "trace: unexpected argument '%s'", argv[optind]);
  if (vcd.empty()) return kit::cli::usage_error(kTool, "trace: give the trace's file: --vcd FILE");
  // The board's last line comes after its COMMAND has ended, and with it every process inside
  // the board: a trace follows the board from outside.
  if (board.empty())
    return kit::cli::usage_error(kTool,
                                 "trace: give --board NAME (a trace inside the board ends with "
                                 "it, before its last line; --trace-vcd FILE traces a whole run)");
  // Opened in the caller's folder, before the board's mounts are entered.
  const int file = ::open(vcd.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) {
    kit::cli::report_system_error(kTool, vcd.c_str(), errno);
    return kit::cli::kExitFailed;
  }
  if (const int status = enter_board_for("trace", board); status != kit::cli::kExitOk)
    return status;
  stop_on_signals();
  VcdTrace trace;
  const int status = read_change_stream(
      true, true,
      [&](std::string_view lines) {
        trace.add_lines(lines);
        return true;
      },
      &stop_requested);
  if (const int error = write_vcd_file(file, trace); error != 0 || ::close(file) != 0) {
    kit::cli::report_system_error(kTool, vcd.c_str(), error != 0 ? error : errno);
    return kit::cli::kExitFailed;
  }
  return status;
}

}  // namespace boardsim
