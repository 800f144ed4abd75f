// SPDX-License-Identifier: MIT
// Runs one "sh -c LINE" as the kit's libraries do, capturing what the shell says on stderr.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace boardsim_test {

struct ShellResult {
  int exit_code;  // the shell's exit code, -1 when it did not exit normally
  std::string stderr_text;
};

inline ShellResult run_shell(const std::string& line) {
  int err[2];
  if (::pipe(err) != 0) return {-1, "pipe failed"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(err[1]);
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

}  // namespace boardsim_test
