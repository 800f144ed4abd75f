// SPDX-License-Identifier: MIT
#include "testsupport/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace testsupport {
namespace {

// Appends what `fd` holds to `into`; closes it (and sets it to -1) at its end.
void drain(int& fd, std::string& into) {
  // One read of at most 4096 bytes per call. wait() calls this only after poll has reported the
  // descriptor, and polls again for the rest.
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

Process::Process(const std::function<void()>& body) {
  int out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of a program the child starts. dup2 clears the
  // flag on the copies at 1 and 2, so output still arrives.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return;
  }
  // Text still buffered at the fork would be copied into the child, whose own flush would then
  // send it into the pipes.
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0)
      ::_exit(126);
    body();
    // _exit does not flush stdio, so what body printed has to be pushed out here.
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  // With its write ends closed, the parent can see end of file once the last writer in the child
  // has gone.
  out_ = out[0];
  err_ = err[0];
  if (pid_ < 0) {
    ::close(out_);
    ::close(err_);
    out_ = err_ = -1;
  }
}

// The lambda can hold argv by reference because the delegated constructor forks and runs it before
// it returns.
Process::Process(const std::vector<std::string>& argv)
    : Process([&argv] {
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
        std::fflush(stderr);
        ::_exit(127);
      }) {}

Process::~Process() {
  // A child that was never waited for is killed at once by the limit of 0, and reaped. After a
  // wait(), pid_ is -1 and nothing happens.
  if (pid_ > 0) wait(0);
}

ProcessResult Process::wait(int limit_seconds) {
  ProcessResult result;
  if (pid_ <= 0) {
    result.err = std::string("cannot start a child: ") + std::strerror(errno);
    return result;
  }
  int fds[2] = {out_, err_};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  // Ends when both streams reach end of file, not when the child exits: a process it left behind
  // with a pipe open prolongs the loop up to the deadline.
  while (fds[0] >= 0 || fds[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    // poll skips a negative descriptor and sets its revents to 0, so a stream that has already
    // ended needs no special case.
    pollfd watched[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (::poll(watched, 2, static_cast<int>(left.count())) <= 0) continue;
    // Any event counts, not just POLLIN: a closed pipe may report POLLHUP alone, and the read that
    // follows then finds the end.
    if (watched[0].revents != 0) drain(fds[0], result.out);
    if (watched[1].revents != 0) drain(fds[1], result.err);
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Keeps the destructor from signalling or waiting for a pid that the system may have given to
  // another process.
  pid_ = -1;
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    // The shell's convention: SIGKILL, signal 9, gives 137.
    result.status = 128 + result.signal;
  } else {
    result.status = WEXITSTATUS(status);
  }
  return result;
}

ProcessResult run_process(const std::vector<std::string>& argv, int limit_seconds) {
  return Process(argv).wait(limit_seconds);
}

ProcessResult run_shell(const std::string& line, int limit_seconds) {
  return Process([&line] {
           ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
           ::_exit(127);
         })
      .wait(limit_seconds);
}

ProcessResult run_in_child(const std::function<void()>& body, int limit_seconds) {
  return Process(body).wait(limit_seconds);
}

ProcessResult run_as_nobody(const std::function<void()>& body, int limit_seconds) {
  return run_in_child(
      [&body] {
        constexpr uid_t kNobody = 65534;
        // The order matters: once the user id is no longer root, the process may not change its
        // groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0) {
          std::fprintf(stderr, "cannot become nobody: %s\n", std::strerror(errno));
          std::fflush(stderr);
          ::_exit(126);
        }
        body();
      },
      limit_seconds);
}

}  // namespace testsupport
