// SPDX-License-Identifier: MIT
// /dev/ttyS1 and the simulated BLE module behind it. Each reply mode runs in a board of its
// own (see CMakeLists.txt), selecting its test suite by name.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "boardsim/client/board.h"

namespace {

// Opens the port as the probe does and puts it in a known raw state.
int open_port() {
  const int fd = ::open("/dev/ttyS1", O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// What arrives within `quiet_ms` of the last byte (the module answers at once).
std::string read_reply(int fd, int quiet_ms) {
  std::string reply;
  char buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, quiet_ms) <= 0) return reply;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return reply;
    reply.append(buf, static_cast<std::size_t>(n));
  }
}

std::string exchange(const std::string& request, int quiet_ms = 1000) {
  const int fd = open_port();
  if (fd < 0) return "open failed";
  EXPECT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string reply = read_reply(fd, quiet_ms);
  ::close(fd);
  return reply;
}

class Ble : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = boardsim::unavailable_reason(); !reason.empty())
      GTEST_SKIP() << reason;
    boardsim::clear_logs();
  }
};

using BleMac = Ble;
TEST_F(BleMac, AnswersOnlyOnceTheLineFeedHasArrived) {
  const int fd = open_port();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "AT+BLEMAC?", 10), 10);
  EXPECT_EQ(read_reply(fd, 300), "");
  ASSERT_EQ(::write(fd, "\r\n", 2), 2);
  EXPECT_EQ(read_reply(fd, 1000), "BLEMAC:0C1B2A3D4E5F\n");
  ::close(fd);
  std::string received;
  for (const std::string& chunk : boardsim::ble_received()) received += chunk;
  EXPECT_EQ(received, "AT+BLEMAC?\r\n");
  EXPECT_GE(boardsim::ble_received().size(), 2u);  // the two writes arrived as two chunks
}

TEST_F(BleMac, IgnoresOtherCommands) { EXPECT_EQ(exchange("AT+VER?\r\n", 300), ""); }

using BleCustomMac = Ble;
TEST_F(BleCustomMac, AnswersWithTheGivenAddress) {
  EXPECT_EQ(exchange("AT+BLEMAC?\r\n"), "BLEMAC:A1B2C3D4E5F6\n");
}

using BleNone = Ble;
TEST_F(BleNone, NeverAnswersButStillReceives) {
  EXPECT_EQ(exchange("AT+BLEMAC?\r\n", 500), "");
  std::string received;
  for (const std::string& chunk : boardsim::ble_received()) received += chunk;
  EXPECT_EQ(received, "AT+BLEMAC?\r\n");
}

using BleError = Ble;
TEST_F(BleError, AnswersWithAnErrorText) { EXPECT_EQ(exchange("AT+BLEMAC?\r\n"), "ERROR\r\n"); }

using BleEcho = Ble;
TEST_F(BleEcho, EchoesTheRequestOnly) { EXPECT_EQ(exchange("AT+BLEMAC?\r\n"), "AT+BLEMAC?\r\n"); }

using BleBytes = Ble;
TEST_F(BleBytes, AnswersWithTheGivenBytesIncludingZero) {
  EXPECT_EQ(exchange("AT+BLEMAC?\r\n"), std::string("BLEMAC:\0AB\r\n", 12));
}

using BleSplit = Ble;
TEST_F(BleSplit, SendsTheFirstHalfThenPausesThenTheRest) {
  const int fd = open_port();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "AT+BLEMAC?\r\n", 12), 12);
  // A real UART hands a read whatever bytes have arrived, so the halves are told apart by
  // the pause between them (700 ms), not by reads.
  const std::string first = read_reply(fd, 400);
  const std::string rest = read_reply(fd, 1500);
  ::close(fd);
  EXPECT_EQ(first, "BLEMAC:0C1");
  EXPECT_EQ(rest, "B2A3D4E5F\n");
}

TEST(TtyAbsent, OpeningTheBlePortFailsWithNoSuchFile) {
  if (const std::string reason = boardsim::unavailable_reason(); !reason.empty())
    GTEST_SKIP() << reason;
  EXPECT_EQ(::open("/dev/ttyS1", O_RDWR | O_NOCTTY), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(TtyRegularFile, TheBlePortIsNoTerminal) {
  if (const std::string reason = boardsim::unavailable_reason(); !reason.empty())
    GTEST_SKIP() << reason;
  const int fd = ::open("/dev/ttyS1", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios tio{};
  EXPECT_EQ(::tcgetattr(fd, &tio), -1);
  EXPECT_EQ(errno, ENOTTY);
  ::close(fd);
}

}  // namespace
