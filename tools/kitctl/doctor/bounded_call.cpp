// SPDX-License-Identifier: MIT
#include "tools/kitctl/doctor/bounded_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kitctl::doctor {
namespace {

// A healthy sysfs answers in microseconds, an emulated board in milliseconds.
constexpr std::chrono::milliseconds kFirstWait{2000};
constexpr std::chrono::milliseconds kWaitOnceStalled{100};

struct Answer {
  std::string key;  // empty for a look that timed out: it stands for whatever came next
  int error;        // 0 when `bytes` is the answer
  std::string bytes;
};

// In the command: the reading child's answers, and the next one the command takes.
std::vector<Answer> answers;
std::size_t next_answer = 0;
bool stalled = false;
// In the reading child: where it sends its answers.
int answer_pipe = -1;

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Takes the whole answers at the front of `buffer`.
void take_answers(std::string& buffer) {
  std::string_view rest = buffer;
  for (;;) {
    std::string_view record = rest;
    Answer answer{{}, 0, {}};
    if (!take_field(record, answer.key) || !take_field(record, answer.bytes)) break;
    answers.push_back(std::move(answer));
    rest = record;
  }
  buffer.erase(0, buffer.size() - rest.size());
}

// Forks the reading child. Returns true in the child; in the command, returns once the child
// has ended or stopped answering, with at least one more answer, that to `key`, recorded.
bool start_reader(const std::string& key) {
  const std::size_t asked = answers.size();
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    answers.push_back({key, errno, {}});
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    answer_pipe = pipe_ends[1];
    // A child stuck for good must not hold the pipes a caller reads kitctl's output from.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
      if (null >= 0)
        ::dup2(null, fd);
      else
        ::close(fd);
    }
    return true;
  }
  const int fork_error = errno;
  ::close(pipe_ends[1]);
  if (child < 0) {
    ::close(pipe_ends[0]);
    answers.push_back({key, fork_error, {}});
    return false;
  }
  std::string buffer;
  char chunk[4096];
  auto deadline = std::chrono::steady_clock::now() + (stalled ? kWaitOnceStalled : kFirstWait);
  bool answering = true;
  while (answering) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{pipe_ends[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      // Killed, it ends as soon as the file system answers or gives up; nobody waits for that.
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, WNOHANG);
      stalled = true;
      answers.push_back({{}, ETIMEDOUT, {}});
      break;
    }
    const ssize_t n = polled < 0 ? -1 : ::read(pipe_ends[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      answering = false;
    } else {
      const std::size_t before = answers.size();
      buffer.append(chunk, static_cast<std::size_t>(n));
      take_answers(buffer);
      if (answers.size() > before)
        deadline = std::chrono::steady_clock::now() + (stalled ? kWaitOnceStalled : kFirstWait);
    }
  }
  ::close(pipe_ends[0]);
  if (answers.size() == asked) answers.push_back({key, EIO, {}});
  return false;
}

}  // namespace

std::optional<std::string> call_bounded(const std::string& key,
                                        const std::function<std::string()>& job, int& error) {
  if (answer_pipe < 0) {
    // The command's reading went another way than the child's: look anew from here.
    if (next_answer < answers.size() && !answers[next_answer].key.empty() &&
        answers[next_answer].key != key)
      answers.resize(next_answer);
    if (next_answer == answers.size() && start_reader(key)) return call_bounded(key, job, error);
  }
  if (answer_pipe >= 0) {
    std::string bytes = job();
    std::string record;
    append_field(record, key);
    append_field(record, bytes);
    if (!write_all(answer_pipe, record)) ::_exit(1);
    return bytes;
  }
  const Answer& answer = answers[next_answer++];
  error = answer.error;
  if (error != 0) return std::nullopt;
  return answer.bytes;
}

void end_bounded_reads() {
  if (answer_pipe >= 0) ::_exit(0);
  answers.clear();
  next_answer = 0;
}

void append_field(std::string& out, std::string_view field) {
  const auto size = static_cast<std::uint32_t>(field.size());
  out.append(reinterpret_cast<const char*>(&size), sizeof size).append(field);
}

bool take_field(std::string_view& in, std::string& field) {
  std::uint32_t size = 0;
  if (in.size() < sizeof size) return false;
  std::memcpy(&size, in.data(), sizeof size);
  if (in.size() - sizeof size < size) return false;
  field.assign(in.substr(sizeof size, size));
  in.remove_prefix(sizeof size + size);
  return true;
}

std::string error_text(int error) {
  if (error == ETIMEDOUT) return "timed out (the file system did not answer)";
  return std::strerror(error);
}

}  // namespace kitctl::doctor
