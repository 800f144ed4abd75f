// SPDX-License-Identifier: MIT
#include "tools/kitctl/doctor/bounded_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace kitctl::doctor {
namespace {

// A healthy sysfs answers in microseconds, an emulated board in milliseconds.
constexpr std::chrono::milliseconds kFirstWait{2000};
constexpr std::chrono::milliseconds kWaitOnceStalled{100};
bool stalled = false;

bool write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void run_child(const std::function<std::string()>& job, int answer) {
  // A child stuck for good must not hold the pipes a caller reads kitctl's output from.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    if (null >= 0)
      ::dup2(null, fd);
    else
      ::close(fd);
  }
  ::_exit(write_all(answer, job()) ? 0 : 1);
}

// Reads the child's answer until it closes the pipe; false when `deadline` came first.
bool read_answer(int fd, std::chrono::steady_clock::time_point deadline, std::string& answer,
                 int& error) {
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) {
      error = errno;
      return true;
    }
    if (polled == 0) return false;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return true;
    }
    if (n == 0) return true;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::string> call_bounded(const std::function<std::string()>& job, int& error) {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    error = errno;
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    run_child(job, pipe_ends[1]);
  }
  const int fork_error = errno;
  ::close(pipe_ends[1]);
  if (child < 0) {
    ::close(pipe_ends[0]);
    error = fork_error;
    return std::nullopt;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + (stalled ? kWaitOnceStalled : kFirstWait);
  std::string answer;
  int read_error = 0;
  const bool answered = read_answer(pipe_ends[0], deadline, answer, read_error);
  ::close(pipe_ends[0]);
  if (!answered) {
    // Killed, it ends as soon as the file system answers or gives up; nobody waits for that.
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, WNOHANG);
    stalled = true;
    error = ETIMEDOUT;
    return std::nullopt;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (read_error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = read_error != 0 ? read_error : EIO;
    return std::nullopt;
  }
  return answer;
}

std::string error_text(int error) {
  if (error == ETIMEDOUT) return "timed out (the file system did not answer)";
  return std::strerror(error);
}

}  // namespace kitctl::doctor
