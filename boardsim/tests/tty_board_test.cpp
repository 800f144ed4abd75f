// SPDX-License-Identifier: MIT
// /dev/ttyS1 and the simulated BLE module behind it. Each reply mode runs in a board of its
// own (see tty_board_test.runs), selecting its test suite by name.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "boards/client/board.h"
#include "testsupport/ble_log.h"
#include "testsupport/board_fixture.h"

namespace {

using testsupport::ble_module_handled;
using testsupport::ble_received_text;
using testsupport::ble_sent_text;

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

// Reads `size` bytes, or what came before the line stayed silent for 20 s.
std::string read_bytes(int fd, std::size_t size) {
  std::string bytes;
  char buf[256];
  while (bytes.size() < size) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, size - bytes.size()));
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Sends `request` and returns what reached the line of the module's answer to it: as many
// bytes as the module reports it sent once it has handled the request.
std::string exchange(const std::string& request) {
  const int fd = open_port();
  if (fd < 0) return "open failed";
  EXPECT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  EXPECT_TRUE(ble_module_handled(request));
  const std::string reply = read_bytes(fd, ble_sent_text().size());
  ::close(fd);
  return reply;
}

using Ble = testsupport::BoardTest;

using BleMac = Ble;
TEST_F(BleMac, AnswersOnlyOnceTheLineFeedHasArrived) {
  const int fd = open_port();
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "AT+BLEMAC?", 10), 10);
  ASSERT_TRUE(ble_module_handled("AT+BLEMAC?"));
  EXPECT_TRUE(kit::boards::ble_sent().empty()) << "answered before the line feed";
  ASSERT_EQ(::write(fd, "\r\n", 2), 2);
  ASSERT_TRUE(ble_module_handled("AT+BLEMAC?\r\n"));
  EXPECT_EQ(ble_sent_text(), "BLEMAC:0C1B2A3D4E5F\n");
  EXPECT_EQ(read_bytes(fd, 20), "BLEMAC:0C1B2A3D4E5F\n");
  ::close(fd);
  // How the bytes were chunked on the way is the line's business (a real UART hands them over
  // as they come); what counts is that the module got the request once and nothing else.
  EXPECT_EQ(ble_received_text(), "AT+BLEMAC?\r\n");
}

TEST_F(BleMac, IgnoresOtherCommands) {
  EXPECT_EQ(exchange("AT+VER?\r\n"), "");
  EXPECT_TRUE(kit::boards::ble_sent().empty());
}

using BleCustomMac = Ble;
TEST_F(BleCustomMac, AnswersWithTheGivenAddress) {
  EXPECT_EQ(exchange("AT+BLEMAC?\r\n"), "BLEMAC:A1B2C3D4E5F6\n");
}

using BleNone = Ble;
TEST_F(BleNone, NeverAnswersButStillReceives) {
  EXPECT_EQ(exchange("AT+BLEMAC?\r\n"), "");  // received, handled, and nothing sent
  EXPECT_TRUE(kit::boards::ble_sent().empty());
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
  const auto sent_at = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange("AT+BLEMAC?\r\n"), "BLEMAC:0C1B2A3D4E5F\n");
  // The second half leaves 700 ms after the first, which left after the request arrived.
  EXPECT_GE(std::chrono::steady_clock::now() - sent_at, std::chrono::milliseconds(700));
  EXPECT_EQ(kit::boards::ble_sent(), (std::vector<std::string>{"BLEMAC:0C1", "B2A3D4E5F\n"}));
}

using TtyAbsent = testsupport::BoardTest;
TEST_F(TtyAbsent, OpeningTheBlePortFailsWithNoSuchFile) {
  EXPECT_EQ(::open("/dev/ttyS1", O_RDWR | O_NOCTTY), -1);
  EXPECT_EQ(errno, ENOENT);
}

using TtyRegularFile = testsupport::BoardTest;
TEST_F(TtyRegularFile, TheBlePortIsNoTerminal) {
  const int fd = ::open("/dev/ttyS1", O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  termios tio{};
  EXPECT_EQ(::tcgetattr(fd, &tio), -1);
  EXPECT_EQ(errno, ENOTTY);
  ::close(fd);
}

}  // namespace
