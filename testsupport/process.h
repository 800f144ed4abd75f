// SPDX-License-Identifier: MIT
// Running a program, a shell line or a piece of the test itself in a child process, with its
// standard output and error captured and a bound on how long it may take.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;         // exit status; 128 + N when killed by signal N
  int signal = 0;          // N when killed by signal N, else 0
  bool timed_out = false;  // killed at the end of its time
  bool exited() const { return signal == 0; }
};

// A child started with its output streams going into pipes, waited for by wait().
class Process {
 public:
  // Runs `body` in a forked child, which exits 0 when body returns. The child's standard
  // input is /dev/null.
  explicit Process(const std::function<void()>& body);
  // Runs `argv` (found on PATH); a program that cannot be started exits 127.
  explicit Process(const std::vector<std::string>& argv);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Collects the output until the child ends, killing it after `limit_seconds`.
  ProcessResult wait(int limit_seconds = 60);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

ProcessResult run_process(const std::vector<std::string>& argv, int limit_seconds = 60);
// `sh -c LINE`, as the kit's libraries run their commands.
ProcessResult run_shell(const std::string& line, int limit_seconds = 60);
ProcessResult run_in_child(const std::function<void()>& body, int limit_seconds = 60);
// run_in_child for a body that runs as the unprivileged user "nobody" (65534), as another user
// of a shared machine or board would; a child that cannot give up root exits 126.
ProcessResult run_as_nobody(const std::function<void()>& body, int limit_seconds = 60);

}  // namespace testsupport
