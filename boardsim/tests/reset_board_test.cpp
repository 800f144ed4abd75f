// SPDX-License-Identifier: MIT
// A board changed in every way a command can change it is, once reset, the board it was at
// boot: the same dump, empty logs, no record left to read, and a BLE module and serial line
// as they first were. Only root or the board's owner resets it, and a client that connects
// and says nothing does not hold a reset up.
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "boards/client/board.h"
#include "boardsim/protocol/control_request.h"
#include "testsupport/ble_log.h"
#include "testsupport/board_fixture.h"
#include "testsupport/process.h"

namespace {

using testsupport::ble_module_handled;
using testsupport::run_process;
using testsupport::run_shell;

std::string dump() {
  const auto run = run_process({"boardsim", "dump"});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// What the board looked like before any test touched it.
struct BootState {
  std::string dump;
  termios line{};
};
BootState boot;

class RecordBootState : public ::testing::Environment {
  void SetUp() override {
    if (!kit::boards::unavailable_reason().empty()) return;
    boot.dump = dump();
    const int fd = ::open("/dev/ttyS1", O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::tcgetattr(fd, &boot.line), 0);
    ::close(fd);
  }
};
[[maybe_unused]] auto* const kBootState = ::testing::AddGlobalTestEnvironment(new RecordBootState);

int open_raw_line() {
  const int fd = ::open("/dev/ttyS1", O_RDWR | O_NOCTTY);
  termios raw{};
  if (fd < 0 || ::tcgetattr(fd, &raw) != 0) return -1;
  ::cfmakeraw(&raw);
  ::cfsetspeed(&raw, B9600);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return ::tcsetattr(fd, TCSANOW, &raw) == 0 ? fd : -1;
}

// Reads up to and with the first line feed; what came by then if the line ends first.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0 || ::read(fd, &c, 1) != 1) return line;
    line += c;
    if (c == '\n') return line;
  }
}

// True once the far end has hung the line up (a read fails with EIO or sees its end).
bool hung_up(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 20000) <= 0) return false;
  char c = 0;
  return ::read(fd, &c, 1) <= 0;
}

void change_everything(int line, int reader) {
  for (const char* command :
       {"echo 0 > /sys/class/pwm/pwmchip0/export",
        "echo 500000 > /sys/class/pwm/pwmchip0/pwm0/period",
        "echo 200000 > /sys/class/pwm/pwmchip0/pwm0/duty_cycle",
        "echo 1 > /sys/class/pwm/pwmchip0/pwm0/enable",
        // Unexported, a channel keeps its state, which no dump shows.
        "echo 2 > /sys/class/pwm/pwmchip0/export",
        "echo 300000 > /sys/class/pwm/pwmchip0/pwm2/period",
        "echo 2 > /sys/class/pwm/pwmchip0/unexport", "echo 140 > /sys/class/gpio/export",
        "echo high > /sys/class/gpio/gpio140/direction",
        "echo 99 > /sys/class/disp/disp/attr/lcdbl", "insmod /etc/gpio_keys.ko"})
    ASSERT_EQ(run_shell(command).status, 0) << command;
  ASSERT_GE(reader, 0);
  kit::boards::feed_event(1, EV_REL, REL_X, 1);
  kit::boards::feed_event(2, EV_KEY, KEY_UP, 1);
  // Half a request: the module holds it until its line feed comes.
  ASSERT_GE(line, 0);
  ASSERT_EQ(::write(line, "AT+BLEMAC?", 10), 10);
  ASSERT_TRUE(ble_module_handled("AT+BLEMAC?"));
  ASSERT_NE(dump(), boot.dump) << "the changes do not show in the dump";
}

using Reset = testsupport::BoardTest;
TEST_F(Reset, BoardChangedInEveryWayIsTheBoardAtBoot) {
  const int key_reader = ::open("/dev/input/event2", O_RDONLY);  // blocking, as the kit reads
  const int line = open_raw_line();
  ASSERT_NO_FATAL_FAILURE(change_everything(line, key_reader));

  const auto reset = run_shell("boardsim reset");
  ASSERT_EQ(reset.status, 0) << reset.err;

  EXPECT_EQ(dump(), boot.dump);
  EXPECT_TRUE(kit::boards::sysfs_writes().empty());
  EXPECT_TRUE(kit::boards::shell_commands().empty());
  EXPECT_TRUE(kit::boards::module_requests().empty());
  EXPECT_TRUE(kit::boards::loaded_modules().empty());
  EXPECT_TRUE(kit::boards::ble_received().empty());

  termios settings{};
  ASSERT_EQ(::tcgetattr(line, &settings), 0);
  EXPECT_EQ(settings.c_iflag, boot.line.c_iflag);
  EXPECT_EQ(settings.c_oflag, boot.line.c_oflag);
  EXPECT_EQ(settings.c_cflag, boot.line.c_cflag);
  EXPECT_EQ(settings.c_lflag, boot.line.c_lflag);
  EXPECT_EQ(::cfgetispeed(&settings), ::cfgetispeed(&boot.line));

  // The half request is gone: the echoing module answers the new request alone.
  ::close(line);
  const int fresh_line = open_raw_line();
  ASSERT_GE(fresh_line, 0);
  const std::string request = "AT+BLEMAC? after the reset\r\n";
  const std::string sent = "\r\n" + request;
  ASSERT_EQ(::write(fresh_line, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  EXPECT_EQ(read_line(fresh_line), request);
  ::close(fresh_line);

  // The records fed before the reset are gone and the key pressed then is up again: a reader
  // opened before it gets the next press of that key.
  const int probe = ::open("/dev/input/event2", O_RDONLY | O_NONBLOCK);
  input_event event{};
  EXPECT_EQ(::read(probe, &event, sizeof event), -1);
  EXPECT_EQ(errno, EAGAIN);
  ::close(probe);
  kit::boards::feed_event(2, EV_KEY, KEY_UP, 1);
  // Read without blocking, so that a press the board drops fails the test rather than hangs it.
  ASSERT_EQ(::fcntl(key_reader, F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(::read(key_reader, &event, sizeof event), static_cast<ssize_t>(sizeof event))
      << "the press after the reset did not come";
  EXPECT_EQ(event.code, KEY_UP);
  EXPECT_EQ(event.value, 1);
  ::close(key_reader);

  ASSERT_EQ(run_shell("echo 2 > /sys/class/pwm/pwmchip0/export").status, 0);
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm2/period"), "0\n");
}

TEST_F(Reset, AnotherUserCannotResetTheBoard) {
  ASSERT_EQ(run_shell("echo 99 > /sys/class/disp/disp/attr/lcdbl").status, 0);
  const auto reset = testsupport::run_as_nobody([] {
    const char* argv[] = {"boardsim", "reset", nullptr};
    ::execvp(argv[0], const_cast<char**>(argv));
    ::_exit(127);
  });
  EXPECT_EQ(reset.status, 1) << reset.err;
  EXPECT_NE(reset.err.find("boardsim: reset: refused: "), std::string::npos) << reset.err;
  EXPECT_EQ(kit::boards::read_file("/sys/class/disp/disp/attr/lcdbl"), "99\n");
}

// The board waits for a request only so long; then it serves the next client.
TEST_F(Reset, SilentClientDoesNotHoldTheResetUp) {
  const int silent = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const sockaddr_un address = boardsim::state::control_socket_address();
  ASSERT_EQ(::connect(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const auto reset = run_shell("boardsim reset", 30);
  ::close(silent);
  EXPECT_FALSE(reset.timed_out) << "the reset waited for the silent client";
  EXPECT_EQ(reset.status, 0) << reset.err;
}

// With a module that hangs the line up, the reset gives the board a working line again.
using ResetHungUpLine = testsupport::BoardTest;
TEST_F(ResetHungUpLine, LineWorksAgainAfterTheReset) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "at boot" : "after the reset");
    const int line = open_raw_line();
    ASSERT_GE(line, 0);
    ASSERT_EQ(::write(line, "AT+BLEMAC?\n", 11), 11);
    EXPECT_TRUE(hung_up(line));
    EXPECT_TRUE(ble_module_handled("AT+BLEMAC?\n"));
    ::close(line);
    kit::boards::reset_board();
  }
}

}  // namespace
