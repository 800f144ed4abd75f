// SPDX-License-Identifier: MIT
// What the kit's command-line tools share so that they speak alike: exit statuses, the shape
// of usage and error lines, --version, and getopt_long's failures in those words. Header only
// and C stdio only, so that macprobe, which has no C++ run time, can use it too.
#pragma once

#include <getopt.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#ifndef KIT_VERSION
#error "KIT_VERSION is set by the kit_tool_diagnostics CMake target"
#endif

namespace kit::cli {

// Exit statuses, as scripts see them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the board or a library said no, or could not be reached
inline constexpr int kExitUsage = 2;   // the command line itself is wrong; nothing was done
// A tool that cannot do its job on this machine at all (boardsim: no board can be simulated
// here); CTest and Automake read it as "skipped".
inline constexpr int kExitSkipped = 77;

inline constexpr char kKitVersion[] = KIT_VERSION;

// Prints "TOOL: PROBLEM" and "Try 'TOOL --help'." on standard error; returns kExitUsage.
__attribute__((format(printf, 2, 3))) inline int usage_error(const char* tool, const char* format,
                                                             ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::fprintf(stderr, "%s: ", tool);
  std::vfprintf(stderr, format, arguments);
  std::fprintf(stderr, "\nTry '%s --help'.\n", tool);
  va_end(arguments);
  return kExitUsage;
}

// Prints "TOOL: OBJECT: PROBLEM" on standard error.
__attribute__((format(printf, 3, 4))) inline void report_error(const char* tool, const char* object,
                                                               const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::fprintf(stderr, "%s: %s: ", tool, object);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  va_end(arguments);
}

// Prints "TOOL: OBJECT: <strerror(error)>" on standard error, like coreutils.
inline void report_system_error(const char* tool, const char* object, int error) {
  report_error(tool, object, "%s", std::strerror(error));
}

// Prints "TOOL (boardkit) VERSION" on standard output; returns kExitOk.
inline int print_version(const char* tool) {
  std::printf("%s (boardkit) %s\n", tool, kKitVersion);
  return kExitOk;
}

// What getopt_long's '?' or ':' means, written into `text`. The tool must set `opterr = 0` and
// start its short-option string with ':' so that getopt stays silent and tells the two apart.
inline void option_problem(char* text, std::size_t size, int result, char* const* argv) {
  const char* option = argv[optind - 1];
  if (result == ':') {
    std::snprintf(text, size, "option '%s' needs a value", option);
  } else if (std::strncmp(option, "--", 2) != 0) {
    std::snprintf(text, size, "unknown option '-%c'", optopt);
  } else if (optopt != 0) {
    // A known long option given a value it does not take ("--help=1") sets optopt.
    const int name_length = static_cast<int>(std::strcspn(option, "="));
    std::snprintf(text, size, "option '%.*s' takes no value", name_length, option);
  } else {
    std::snprintf(text, size, "unknown option '%s'", option);
  }
}

// Turns getopt_long's '?' or ':' into a usage error (see option_problem).
inline int option_error(const char* tool, int result, char* const* argv) {
  char problem[256];
  option_problem(problem, sizeof problem, result, argv);
  return usage_error(tool, "%s", problem);
}

}  // namespace kit::cli
