#include "probe/serial_line.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

// False when no byte arrived within the reply wait. A failing poll counts as a start:
// the read that follows then reports the line's fault itself.
bool reply_started(int fd) {
  pollfd line{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&line, 1, macprobe::kReplyWaitSeconds * 1000);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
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
  if (reply_started(fd)) {
    const ssize_t received = read(fd, reply, size - 1);
    if (received < 0) {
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
