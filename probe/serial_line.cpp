// SPDX-License-Identifier: MIT
#include "probe/serial_line.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr tcflag_t kControlCleared = PARENB | CSTOPB | CSIZE | CRTSCTS;
constexpr tcflag_t kControlSet = CS8;
constexpr tcflag_t kInputCleared = IXON | IXANY | IXOFF;
constexpr tcflag_t kLocalCleared = ISIG | ICANON | ECHO | ECHOE;
constexpr tcflag_t kOutputCleared = OPOST;
constexpr cc_t kMinReplyBytes = 1;
constexpr cc_t kInterByteTenths = 5;
constexpr char kLineEnd[] = "\r\n";

// False when nothing arrived within `milliseconds`. A failing poll counts as readable:
// the read that follows then reports the line's fault itself.
bool readable_within(int fd, int milliseconds) {
  pollfd line{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&line, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

int milliseconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int>((now.tv_sec - start.tv_sec) * 1000 +
                          (now.tv_nsec - start.tv_nsec) / 1000000);
}

// The reply read: once its first byte is in, bytes are taken until `capacity` is reached,
// the line stays silent for VTIME, or the reply window has passed since the first byte,
// whichever comes first. The kernel alone does not give this: with VMIN 1 a read returns
// with whatever had arrived, which on a real UART is often part of a reply; and silence
// alone is no bound, since a line dripping a byte every 0.4 s would hold the program for
// minutes. Returns the bytes taken, or -1 when the first read fails. A hang-up before the
// first byte (end of file) is such a failure, reported as the kernel reports a read on a
// line that is gone (EIO); a failure or hang-up after some bytes ends the reply there, as
// the kernel ends a read that has data.
ssize_t read_reply(int fd, char* reply, std::size_t capacity) {
  std::size_t taken = 0;
  timespec first_byte{};
  for (;;) {
    const ssize_t received = read(fd, reply + taken, capacity - taken);
    if (received <= 0 && taken == 0) {
      if (received == 0) errno = EIO;
      return -1;
    }
    if (received <= 0) break;
    if (taken == 0) clock_gettime(CLOCK_MONOTONIC, &first_byte);
    taken += static_cast<std::size_t>(received);
    if (taken >= capacity) break;
    const int window_left = macprobe::kReplyWindowMilliseconds - milliseconds_since(first_byte);
    if (window_left <= 0) break;
    if (!readable_within(fd, std::min(kInterByteTenths * 100, window_left))) break;
  }
  return static_cast<ssize_t>(taken);
}

}  // namespace

extern "C" int init_serial(int fd) {
  termios settings;
  std::memset(&settings, 0, sizeof settings);
  if (tcgetattr(fd, &settings) != 0) {
    std::perror("tcgetattr");
    return -1;
  }
  cfsetospeed(&settings, B115200);
  cfsetispeed(&settings, B115200);
  settings.c_cflag = (settings.c_cflag & ~kControlCleared) | kControlSet;
  settings.c_iflag &= ~kInputCleared;
  settings.c_lflag &= ~kLocalCleared;
  settings.c_oflag &= ~kOutputCleared;
  settings.c_cc[VMIN] = kMinReplyBytes;
  settings.c_cc[VTIME] = kInterByteTenths;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    std::perror("tcsetattr");
    return -1;
  }
  return 0;
}

extern "C" int send_at_command(int fd, const char* command, char* reply, std::size_t size) {
  tcflush(fd, TCIOFLUSH);
  std::printf("Sending: %s\n", command);
  // Lost bytes show as a missing or wrong reply; the exchange has no retry to offer.
  (void)!write(fd, command, std::strlen(command));
  (void)!write(fd, kLineEnd, sizeof kLineEnd - 1);
  std::memset(reply, 0, size);
  if (readable_within(fd, macprobe::kReplyWaitSeconds * 1000)) {
    if (read_reply(fd, reply, size - 1) < 0) {
      std::perror("read");
      return -1;
    }
  } else {
    std::fprintf(stderr, "macprobe: no reply from %s within %d s\n", macprobe::kSerialDevice,
                 macprobe::kReplyWaitSeconds);
  }
  std::printf("Response: %s\n", reply);
  return 0;
}
