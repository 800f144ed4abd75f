// SPDX-License-Identifier: MIT
// kernelboard-request: hands one request to a running emulated board over its request
// channel (channel.h) and relays the answer: output and error output as they come, then the
// command's exit status as its own. `kernelboard feed|watch|env|dump|reset|exec --board` end
// here once their arguments are checked.
//   kernelboard-request CHANNEL_FOLDER BOARD SECONDS exec|request FOLDER -- WORD...
// SECONDS bounds the whole request, the wait for a booting board included; a command still
// running then is killed (exit status 124 for exec, 1 for the board's own requests).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "kernelboard/channel/channel.h"

namespace {

namespace channel = kernelboard::channel;
using Clock = std::chrono::steady_clock;

constexpr int kFailed = 1;
constexpr int kTimedOut = 124;

std::string board_name;

int fail(const std::string& problem) {
  std::fprintf(stderr, "kernelboard: %s: %s\n", board_name.c_str(), problem.c_str());
  return kFailed;
}

int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Takes a free slot: its lock in the channel folder, held until this process ends.
// The slot's number, or -1 when none came free before the deadline.
int take_slot(int folder, Clock::time_point deadline) {
  for (;;) {
    for (int slot = 0; slot < channel::kSlots; ++slot) {
      const std::string lock = std::to_string(slot) + ".lock";
      const int fd =
          ::openat(folder, lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return slot;  // fd kept: the lock
      if (fd >= 0) ::close(fd);
    }
    if (milliseconds_left(deadline) == 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Connects to the slot's socket through the open channel folder, whatever the length of
// its path. A board just started has no socket until qemu has made it: the connection is
// tried again until the deadline, for as long as the board's run folder is there.
int connect_slot(int folder, int slot, Clock::time_point deadline) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%d", folder, slot);
  for (;;) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    const int error = errno;
    ::close(fd);
    struct stat status {};
    if ((error != ENOENT && error != ECONNREFUSED) || ::fstat(folder, &status) != 0 ||
        status.st_nlink == 0 || milliseconds_left(deadline) == 0)
      return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8 || std::strcmp(argv[6], "--") != 0) {
    std::fputs(
        "usage: kernelboard-request CHANNEL_FOLDER BOARD SECONDS exec|request FOLDER -- "
        "WORD...\n",
        stderr);
    return 2;
  }
  board_name = argv[2];
  const int seconds = std::atoi(argv[3]);
  const bool exec = std::strcmp(argv[4], "exec") == 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  ::signal(SIGPIPE, SIG_IGN);

  const int folder = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return fail("no board of that name is running");
  channel::Request request;
  request.id.resize(channel::kIdSize);
  if (::getrandom(request.id.data(), request.id.size(), 0) !=
      static_cast<ssize_t>(request.id.size()))
    return fail(std::string("getrandom: ") + std::strerror(errno));
  request.folder = argv[5];
  request.words.assign(argv + 7, argv + argc);

  const int slot = take_slot(folder, deadline);
  if (slot < 0) return fail("the board did not answer within " + std::to_string(seconds) + " s");
  const int board = connect_slot(folder, slot, deadline);
  if (board < 0 && milliseconds_left(deadline) == 0)
    return fail("the board did not answer within " + std::to_string(seconds) + " s");
  if (board < 0 || !channel::write_all(board, channel::encode_request(request)))
    return fail("the board ended before it answered");

  // Ending this process hangs up, and the board kills the command: a bound reached, a
  // signal, a SIGKILL alike.
  const std::string accepted = channel::encode_frame(channel::FrameType::kAccepted, request.id);
  channel::FrameReader reader;
  bool started = false;
  for (;;) {
    pollfd wait = {board, POLLIN, 0};
    const int ready = ::poll(&wait, 1, milliseconds_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (exec) {
        std::fprintf(stderr,
                     "kernelboard: %s: the command did not end within %d s and was killed\n",
                     board_name.c_str(), seconds);
        return kTimedOut;
      }
      return fail("the board did not answer within " + std::to_string(seconds) + " s");
    }
    char bytes[16384];
    const ssize_t n = ::read(board, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("the board ended before it answered");
    reader.add(bytes, static_cast<std::size_t>(n));
    if (!started && !(started = reader.skip_to(accepted))) continue;
    while (std::optional<channel::Frame> frame = reader.next()) {
      switch (frame->type) {
        case channel::FrameType::kStdout:
          if (!channel::write_all(1, frame->payload)) return fail("standard output: closed");
          break;
        case channel::FrameType::kStderr:
          channel::write_all(2, frame->payload);
          break;
        case channel::FrameType::kStatus: {
          char* end = nullptr;
          const long status = std::strtol(frame->payload.c_str(), &end, 10);
          if (end == frame->payload.c_str() || *end != '\0' || status < 0 || status > 255)
            return fail("no exit status came back");
          return static_cast<int>(status);
        }
        default:
          break;
      }
    }
  }
}
