// SPDX-License-Identifier: MIT
#include "tools/kitctl/key_monitor.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tools/kitctl/arguments.h"
#include "tools/kitctl/kit_library.h"

namespace kitctl {
namespace {

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

struct KeyMeaning {
  std::int32_t key_value;
  const char* text;
};

// What the readers can produce: encoder steps from code 0 (REL_X) and key releases of the
// codes 103 to 107.
constexpr KeyMeaning kMeanings[] = {
    {1, "encoder +1"},        {2, "encoder -1"},       {3, "key 103 released"},
    {5, "key 104 released"},  {7, "key 105 released"}, {9, "key 106 released"},
    {11, "key 107 released"},
};

const char* meaning_of(std::int32_t key_value) {
  for (const auto& meaning : kMeanings) {
    if (meaning.key_value == key_value) return meaning.text;
  }
  return "unknown key value";
}

double seconds_now(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct MonitorOptions {
  long count = 0;       // 0: until a signal
  long timeout_ms = 0;  // 0: no limit
};

constexpr option kOptions[] = {
    {"count", required_argument, nullptr, 'c'},
    {"timeout", required_argument, nullptr, 't'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

void print_keys_help() {
  std::printf(
      "Usage: kitctl [--libdir DIR[:DIR...]] keys [--count N] [--timeout SECONDS]\n"
      "\n"
      "Starts tarnel's two readers and prints each key value as it arrives: a time stamp, the\n"
      "value and its meaning. Runs until SIGINT or SIGTERM, N values or SECONDS.\n"
      "\n"
      "  --count N          stop after N key values (1 to 1000000)\n"
      "  --timeout SECONDS  stop after SECONDS (1 to 1000000); not an error\n"
      "\n"
      "Exit status: 0 done; 1 a reader could not be started; 2 bad usage.\n");
}

// The options asked for; nothing after --help (`help` set) or a usage error.
std::optional<MonitorOptions> parse_options(std::span<char*> args, bool& help) {
  MonitorOptions options;
  const int argc = restart_getopt(args);
  for (int option; (option = getopt_long(argc, args.data(), ":h", kOptions, nullptr)) != -1;) {
    if (option == 'h') {
      help = true;
      return std::nullopt;
    }
    if (option != 'c' && option != 't') {
      kit::cli::option_error(kToolName, option, args.data());
      return std::nullopt;
    }
    const char* name = option == 'c' ? "--count" : "--timeout";
    const auto number = parse_decimal(optarg, 1, 1'000'000);
    if (!number) {
      usage_error(std::string(name) + " '" + optarg + "' is not 1 to 1000000");
      return std::nullopt;
    }
    if (option == 'c')
      options.count = static_cast<long>(*number);
    else
      options.timeout_ms = static_cast<long>(*number) * 1000;
  }
  if (optind < argc) {
    usage_error(std::string("keys: unexpected argument '") + args[optind] + "'");
    return std::nullopt;
  }
  return options;
}

// Starts one reader; false (with the reason on standard error) when it does not run.
bool start_reader(std::int32_t (*start)(), const char* reader, const char* device) {
  const std::int32_t result = start();
  if (result == 0) return true;
  if (result == -1) {
    // The library does not say why its open failed; the same open here finds out.
    const int fd = open(device, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    const int error = fd >= 0 ? 0 : errno;
    if (error != 0)
      kit::cli::report_error(kToolName, device, "%s (%s reader)", std::strerror(error), reader);
    else
      kit::cli::report_error(kToolName, device, "cannot be opened for the %s reader", reader);
  } else {
    kit::cli::report_error(kToolName, device, "%s reader not started (%d)", reader, result);
  }
  return false;
}

}  // namespace

int key_monitor(std::span<char*> args, const std::string& search_path) {
  bool help = false;
  const auto options = parse_options(args, help);
  if (help) {
    print_keys_help();
    return kExitOk;
  }
  if (!options) return kExitUsage;

  void* library = open_kit_library("tarnel", search_path);
  if (library == nullptr) return kExitFailed;
  const auto psb_init = bind_function<std::int32_t()>(library, "tarnel", "psbInit");
  const auto psbex_init = bind_function<std::int32_t()>(library, "tarnel", "psbexInit");
  const auto psb_get_value = bind_function<std::int32_t()>(library, "tarnel", "psbGetValue");
  const auto psb_clear_value = bind_function<void()>(library, "tarnel", "psbClearValue");
  if (!psb_init || !psbex_init || !psb_get_value || !psb_clear_value) return kExitFailed;

  struct sigaction action {};
  action.sa_handler = request_stop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const bool encoder = start_reader(psb_init, "encoder", "/dev/input/event1");
  const bool keys = start_reader(psbex_init, "key", "/dev/input/event2");
  if (!encoder && !keys) return kExitFailed;
  std::fprintf(stderr, "kitctl: keys: following key values\n");

  const double deadline =
      seconds_now(CLOCK_MONOTONIC) + static_cast<double>(options->timeout_ms) / 1000.0;
  long seen = 0;
  while (!stop_requested && (options->count == 0 || seen < options->count)) {
    const std::int32_t key_value = psb_get_value();
    if (key_value != 0) {
      // Emptied before anything slow happens, so a key that arrives meanwhile waits for the
      // next poll instead of being erased unseen.
      psb_clear_value();
      std::printf("%.6f %d %s\n", seconds_now(CLOCK_REALTIME), key_value, meaning_of(key_value));
      std::fflush(stdout);
      ++seen;
      continue;
    }
    if (options->timeout_ms != 0 && seconds_now(CLOCK_MONOTONIC) >= deadline) {
      // The time a user asked for is up: that is the end of the job, not a failure.
      std::fprintf(stderr, "kitctl: keys: time is up after %ld key values\n", seen);
      return kExitOk;
    }
    // The readers pause 1 ms after every event, so polling faster would only burn time.
    const timespec pause{0, 1'000'000};
    nanosleep(&pause, nullptr);
  }
  return kExitOk;
}

}  // namespace kitctl
