// SPDX-License-Identifier: MIT
// kernelboard-vcd FILE [-- COMMAND [ARGS...]]: the emulated board's change stream on standard
// input, or on the output of COMMAND (the request client following `kernelboard events`), as
// the VCD trace in FILE, written when the stream ends or a SIGINT, SIGTERM or SIGHUP comes;
// boardsim's trace made by the same code. FILE is created first, so that a file that cannot
// be written is said at once (exit 1); COMMAND is ended with the trace.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "boardsim/trace/vcd_trace.h"
#include "cli/tool_diagnostics.h"

namespace {

constexpr char kTool[] = "kernelboard";

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

// COMMAND started with its output into a pipe, whose end to read is returned in `stream`.
pid_t start_command(char** command, int& stream) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    ::execvp(command[0], command);
    kit::cli::report_system_error(kTool, command[0], errno);
    ::_exit(127);
  }
  ::close(ends[1]);
  stream = ends[0];
  return child;
}

}  // namespace

int main(int argc, char** argv) {
  const bool with_command = argc > 3 && std::string_view(argv[2]) == "--";
  if (argc != 2 && !with_command)
    return kit::cli::usage_error(kTool, "usage: kernelboard-vcd FILE [-- COMMAND [ARGS...]]");
  const int file = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) {
    kit::cli::report_system_error(kTool, argv[1], errno);
    return kit::cli::kExitFailed;
  }
  // The signals only end the read: what came so far is still written.
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);

  int stream = STDIN_FILENO;
  const pid_t command = with_command ? start_command(argv + 3, stream) : 0;
  if (command < 0) {
    kit::cli::report_system_error(kTool, argv[3], errno);
    return kit::cli::kExitFailed;
  }
  boardsim::VcdTrace trace;
  std::string pending;
  char buffer[65536];
  while (stop_requested == 0) {
    const ssize_t n = ::read(stream, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    const std::size_t end = pending.rfind('\n');
    if (end == std::string::npos) continue;
    trace.add_lines(std::string_view(pending).substr(0, end + 1));
    pending.erase(0, end + 1);
  }
  if (command > 0) {
    ::kill(command, SIGTERM);
    ::waitpid(command, nullptr, 0);
  }
  if (const int error = boardsim::write_vcd_file(file, trace); error != 0 || ::close(file) != 0) {
    kit::cli::report_system_error(kTool, argv[1], error != 0 ? error : errno);
    return kit::cli::kExitFailed;
  }
  return kit::cli::kExitOk;
}
