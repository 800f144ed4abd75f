// SPDX-License-Identifier: MIT
// kernelboard-evemu: the emulated board's evemu recordings, by boardsim's code, so both boards
// read and write them alike.
//   kernelboard-evemu plan FILE [DEVICE]
//     checks the recording in FILE whole and prints what the board plays: the device (1 or 2:
//     DEVICE, else the one the N: line names), then one "DELAY_US TYPE CODE VALUE" line per
//     event, its delay after the one before; a malformed line is "FILE:LINE: PROBLEM" (exit 1)
//   kernelboard-evemu record DEVICE KERNEL -- COMMAND [ARGS...]
//     turns what COMMAND (the request client running the board's `kernelboard watch`) prints,
//     one "time S.US, type T, code C, value V" line per record, into an evemu recording on
//     standard output as it comes; SIGINT, SIGTERM or SIGHUP end COMMAND, and what came so
//     far is written out (exit 0)
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "boardsim/trace/evemu_recording.h"
#include "cli/close_stdout.h"
#include "cli/tool_diagnostics.h"

namespace {

constexpr char kTool[] = "kernelboard";
// What one request to the board may carry, with room for its other words.
constexpr std::size_t kLargestPlan = 900 * 1024;

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

int plan(const char* file, const char* device) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    kit::cli::report_system_error(kTool, file, errno);
    return kit::cli::kExitFailed;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t line = 0;
  std::string error;
  const auto recording = boardsim::evemu::parse_recording(text, line, error);
  if (!recording) {
    kit::cli::report_error(kTool, (std::string(file) + ":" + std::to_string(line)).c_str(),
                           "%s: nothing was fed", error.c_str());
    return kit::cli::kExitFailed;
  }
  std::string number = device != nullptr ? device : "";
  if (number.empty()) {
    const boardsim::InputDevice* named = boardsim::evemu::device_named(recording->name);
    if (named == nullptr) {
      if (recording->name_line == 0)
        kit::cli::report_error(kTool, file,
                               "has no N: line naming its device: give DEVICE; nothing was fed");
      else
        kit::cli::report_error(
            kTool, (std::string(file) + ":" + std::to_string(recording->name_line)).c_str(),
            "names the device '%s', none of the board's (rotary-encoder, gpio-keys): give "
            "DEVICE; nothing was fed",
            recording->name.c_str());
      return kit::cli::kExitFailed;
    }
    number = named->file.substr(named->file.size() - 1);
  }
  std::string out = number + "\n";
  std::uint64_t previous = recording->events.empty() ? 0 : recording->events.front().time_us;
  for (const auto& [time, event] : recording->events) {
    out += std::to_string(time - previous) + " " + std::to_string(event.type) + " " +
           std::to_string(event.code) + " " + std::to_string(event.value) + "\n";
    previous = time;
  }
  if (out.size() > kLargestPlan) {
    kit::cli::report_error(kTool, file,
                           "too many events for one request to the emulated board (%zu): "
                           "nothing was fed",
                           recording->events.size());
    return kit::cli::kExitFailed;
  }
  std::fputs(out.c_str(), stdout);
  return kit::cli::kExitOk;
}

// "time S.US, type T (NAME), code C (NAME), value V" as the record's time in us and event.
bool parse_watch_line(const std::string& line, std::int64_t& time, boardsim::InputEvent& event) {
  long long seconds = 0, micros = 0;
  unsigned type = 0, code = 0;
  int value = 0;
  if (std::sscanf(line.c_str(), "time %lld.%6lld, type %u", &seconds, &micros, &type) != 3)
    return false;
  const auto code_at = line.find(", code ");
  const auto value_at = line.find(", value ");
  if (code_at == std::string::npos || value_at == std::string::npos ||
      std::sscanf(line.c_str() + code_at, ", code %u", &code) != 1 ||
      std::sscanf(line.c_str() + value_at, ", value %d", &value) != 1)
    return false;
  time = seconds * 1000000 + micros;
  event = {static_cast<std::uint16_t>(type), static_cast<std::uint16_t>(code), value};
  return true;
}

int record(const char* device, const char* kernel, char** command) {
  const auto& described = boardsim::kInputDevices[std::strcmp(device, "1") == 0 ? 0 : 1];
  // The names the emulated board's module gives its devices, as evemu-record there writes them.
  const char* name =
      &described == &boardsim::kInputDevices[0] ? "kitboard rotary encoder" : "kitboard keys";
  // The signals are held back but while waiting for output, so that none comes between the
  // check and the wait and leaves the recording waiting for the next event.
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigset_t stops, waiting;
  sigemptyset(&stops);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signal, &action, nullptr);
    sigaddset(&stops, signal);
  }
  ::sigprocmask(SIG_BLOCK, &stops, &waiting);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    kit::cli::report_system_error(kTool, "pipe", errno);
    return kit::cli::kExitFailed;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], STDOUT_FILENO);
    // The client is ended by this program, which writes out what it got.
    ::signal(SIGINT, SIG_IGN);
    ::sigprocmask(SIG_SETMASK, &waiting, nullptr);
    ::execvp(command[0], command);
    kit::cli::report_system_error(kTool, command[0], errno);
    ::_exit(127);
  }
  ::close(ends[1]);
  std::fputs(boardsim::evemu::header(described, name, kernel).c_str(), stdout);
  std::fputs(boardsim::evemu::events_banner().c_str(), stdout);
  std::fflush(stdout);
  std::int64_t first = -1;
  std::uint64_t last_report = 0;
  std::string pending;
  char buffer[4096];
  bool ended = false;
  for (;;) {
    if (stop_requested != 0 && !ended) {
      ::kill(child, SIGTERM);
      ended = true;
    }
    pollfd output{ends[0], POLLIN, 0};
    if (::ppoll(&output, 1, nullptr, &waiting) < 0) continue;  // a signal: checked above
    const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::int64_t time = 0;
      boardsim::InputEvent event{};
      if (!parse_watch_line(line, time, event)) {
        std::fprintf(stderr, "%s\n", line.c_str());  // the board's own words, passed on
        continue;
      }
      if (first < 0) first = time;
      // As evemu-record counts: from a microsecond before the first event.
      std::fputs(
          boardsim::evemu::event_line(
              static_cast<std::uint64_t>(time > first ? time - first : 0) + 1, event, last_report)
              .c_str(),
          stdout);
    }
    std::fflush(stdout);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (ended) return kit::cli::kExitOk;
  return WIFEXITED(status) ? WEXITSTATUS(status) : kit::cli::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  kit::cli::close_stdout_at_exit(kTool);
  if ((argc == 3 || argc == 4) && std::string_view(argv[1]) == "plan")
    return plan(argv[2], argc == 4 ? argv[3] : nullptr);
  if (argc > 5 && std::string_view(argv[1]) == "record" && std::string_view(argv[4]) == "--")
    return record(argv[2], argv[3], argv + 5);
  return kit::cli::usage_error(kTool,
                               "usage: kernelboard-evemu plan FILE [DEVICE] | record DEVICE "
                               "KERNEL -- COMMAND [ARGS...]");
}
