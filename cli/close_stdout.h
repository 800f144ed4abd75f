// SPDX-License-Identifier: MIT
// A tool's output is only done once it has reached its destination: a full disk, a closed
// descriptor or a failing device shows when standard output is flushed and closed, and then
// the tool must fail, as coreutils' close_stdout makes its tools do. Header only and C stdio
// only, like tool_diagnostics.h.
#pragma once

#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/tool_diagnostics.h"

namespace kit::cli {

// Flushes and closes standard output. When something written to it was lost, prints
// "TOOL: write error[: REASON]" on standard error and returns false. Closing a standard
// output that was closed before is no loss when nothing waited to be written.
inline bool close_stdout(const char* tool) {
  const bool pending = __fpending(stdout) != 0;
  const bool failed_before = std::ferror(stdout) != 0;
  if (std::fclose(stdout) == 0 && !failed_before) return true;
  // An earlier failed write left its errno long behind; only fclose's own is known.
  const int error = failed_before ? 0 : errno;
  if (error == EBADF && !pending) return true;
  if (error != 0)
    std::fprintf(stderr, "%s: write error: %s\n", tool, std::strerror(error));
  else
    std::fprintf(stderr, "%s: write error\n", tool);
  return false;
}

// `status`, or kExitFailed when close_stdout(tool) finds output lost.
inline int finish_stdout(const char* tool, int status) {
  return close_stdout(tool) ? status : kExitFailed;
}

inline const char* stdout_checked_tool = nullptr;

// Runs close_stdout at exit, for every way out of main; lost output ends the program with
// kExitFailed.
inline void close_stdout_at_exit(const char* tool) {
  stdout_checked_tool = tool;
  std::atexit([] {
    if (!close_stdout(stdout_checked_tool)) ::_exit(kExitFailed);
  });
}

}  // namespace kit::cli
