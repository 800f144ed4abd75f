// SPDX-License-Identifier: MIT
// macprobe on the simulated board's default BLE module: the line it leaves behind, the
// request as it went over the wire, and the printed address.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "boards/client/board.h"
#include "probe/tests/macprobe_command.h"
#include "testsupport/ble_log.h"
#include "testsupport/board_fixture.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/strace_lines.h"
#include "testsupport/temp_dir.h"

namespace {

using macprobe_test::macprobe_command;
using testsupport::run_process;

constexpr char kSerialDevice[] = "/dev/ttyS1";
constexpr char kDefaultModuleOutput[] =
    "Sending: AT+BLEMAC?\n"
    "Response: BLEMAC:0C1B2A3D4E5F\n\n"
    "main get ble mac address is 0C1B2A3D4E5F\n";

using MacprobeOnBoard = testsupport::BoardTest;

termios line_settings() {
  termios settings{};
  const int fd = open(kSerialDevice, O_RDWR | O_NOCTTY);
  EXPECT_GE(fd, 0) << "open " << kSerialDevice;
  EXPECT_EQ(tcgetattr(fd, &settings), 0);
  close(fd);
  return settings;
}

void apply_line_settings(const termios& settings) {
  const int fd = open(kSerialDevice, O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0) << "open " << kSerialDevice;
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &settings), 0);
  close(fd);
}

TEST_F(MacprobeOnBoard, PrintsTheModuleAddress) {
  const auto run = run_process(macprobe_command());
  EXPECT_EQ(run.out, kDefaultModuleOutput);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(testsupport::ble_module_handled("AT+BLEMAC?\r\n"))
      << testsupport::ble_received_text();
}

// What the traced program did to its descriptor for the serial device, as strace shows it:
// the settings it applied, the flush and the writes with their data and lengths. Reads of
// the settings are left out: the C library makes some of its own around tcsetattr. Calls
// split by another traced thread are joined first.
std::vector<std::string> serial_calls(const std::string& trace) {
  static const std::regex open_line(R"re(openat\(AT_FDCWD, "/dev/ttyS1", [^)]*\)\s+= (\d+)$)re");
  static const std::regex ioctl_line(
      R"re(ioctl\((\d+), (?:\w+ or )?(TCSETS[WF]?|TCFLSH)(, TC\w+)?)re");
  static const std::regex write_line(R"re(write\((\d+), (".*", \d+)\)\s+= -?\d+)re");
  std::vector<std::string> calls;
  std::string serial_fd;
  std::istringstream lines(testsupport::join_strace_lines(trace));
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, open_line)) {
      serial_fd = match[1];
    } else if (serial_fd.empty()) {
      continue;
    } else if (std::regex_search(line, match, ioctl_line) && match[1] == serial_fd) {
      calls.push_back("ioctl " + match[2].str() + match[3].str());
    } else if (std::regex_search(line, match, write_line) && match[1] == serial_fd) {
      calls.push_back("write " + match[2].str());
    }
  }
  return calls;
}

TEST_F(MacprobeOnBoard, AppliesTheLineAtOnceFlushesBothWaysThenSendsTenAndTwoBytes) {
  const testsupport::TempDir dir("macprobe-trace");
  const std::string trace_path = dir / "trace";
  // LeakSanitizer cannot work under ptrace; every untraced run still checks for leaks.
  std::vector<std::string> argv = {
      "strace", "-f", "-qq",      "-e", "trace=openat,ioctl,write",   "-e", "signal=none", "-s",
      "64",     "-o", trace_path, "-E", "ASAN_OPTIONS=detect_leaks=0"};
  for (const std::string& word : macprobe_command()) argv.push_back(word);

  const auto run = run_process(argv);
  const std::string trace = testsupport::read_text(trace_path);

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kDefaultModuleOutput);
  const std::vector<std::string> expected = {"ioctl TCSETS", "ioctl TCFLSH, TCIOFLUSH",
                                             R"(write "AT+BLEMAC?", 10)", R"(write "\r\n", 2)"};
  EXPECT_EQ(serial_calls(trace), expected) << trace;
}

// Every flag word and control character the program does not name must survive its set-up.
// A pty always holds CS8 and CREAD with no parity whatever is asked of it, so only the
// other bits can start in a state the program has to change.
TEST_F(MacprobeOnBoard, SetsTheLineUpAndKeepsWhatItDoesNotName) {
  constexpr tcflag_t kHeldByThePty = CS8 | CREAD;
  termios before = line_settings();
  before.c_cflag = kHeldByThePty | CSTOPB | CRTSCTS | PARODD | CLOCAL | HUPCL;
  before.c_iflag = IXON | IXOFF | IXANY | ICRNL | INLCR | IGNBRK | IMAXBEL;
  before.c_oflag = OPOST | ONLCR | OCRNL;
  before.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | NOFLSH;
  before.c_cc[VMIN] = 4;
  before.c_cc[VTIME] = 0;
  before.c_cc[VINTR] = 0x01;
  before.c_cc[VEOF] = 0x02;
  cfsetospeed(&before, B9600);
  cfsetispeed(&before, B9600);
  ASSERT_NO_FATAL_FAILURE(apply_line_settings(before));
  const termios held = line_settings();
  ASSERT_EQ(held.c_cflag, before.c_cflag) << "the pty must hold the state set here";
  ASSERT_EQ(held.c_iflag, before.c_iflag);
  ASSERT_EQ(held.c_lflag, before.c_lflag);

  const auto run = run_process(macprobe_command());
  ASSERT_EQ(run.status, 0) << run.err;
  const termios after = line_settings();

  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetispeed(&after), static_cast<speed_t>(B115200));
  EXPECT_EQ(after.c_cflag & ~CBAUD, kHeldByThePty | PARODD | CLOCAL | HUPCL)
      << std::hex << after.c_cflag;
  EXPECT_EQ(after.c_iflag, static_cast<tcflag_t>(ICRNL | INLCR | IGNBRK | IMAXBEL))
      << std::hex << after.c_iflag;
  EXPECT_EQ(after.c_oflag, static_cast<tcflag_t>(ONLCR | OCRNL)) << std::hex << after.c_oflag;
  EXPECT_EQ(after.c_lflag, static_cast<tcflag_t>(ECHOK | IEXTEN | NOFLSH))
      << std::hex << after.c_lflag;
  EXPECT_EQ(after.c_cc[VMIN], 1);
  EXPECT_EQ(after.c_cc[VTIME], 5);
  EXPECT_EQ(after.c_cc[VINTR], 0x01);
  EXPECT_EQ(after.c_cc[VEOF], 0x02);
}

}  // namespace
