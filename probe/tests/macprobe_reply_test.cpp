// SPDX-License-Identifier: MIT
// One run of macprobe per case, each on a simulated board whose BLE module answers as
// the case says: the exact lines printed and the exit status.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "probe/tests/macprobe_command.h"
#include "testsupport/board_fixture.h"
#include "testsupport/process.h"

namespace {

using macprobe_test::macprobe_command;
using testsupport::run_process;

#ifndef BOARD_RUN_LIMIT_SECONDS
#define BOARD_RUN_LIMIT_SECONDS 60
#endif
// How long one run may take, board start-up included.
constexpr int kRunLimitSeconds = BOARD_RUN_LIMIT_SECONDS;

struct ReplyCase {
  const char* name;
  std::vector<std::string> board_options;
  const char* line_preparation;  // stty settings made on the line before the run, or null
  std::string out;
  std::string err;
  int status;
};

// What a run that set the line up prints when its one read delivered `received` (as the
// line's input translations left it) and the address was or was not found in it.
std::string printed(const std::string& received, const std::optional<std::string>& address) {
  return "Sending: AT+BLEMAC?\n"
         "Response: " +
         received + "\n" + (address ? "" : "BLE MAC not found\n") + "main get ble mac address is " +
         address.value_or("(null)") + "\n";
}

const std::string kRest130(130, 'x');
const std::string kRest300 = std::string(150, 'y') + std::string(150, 'z');

// The board's line starts as the pty driver sets it: ICRNL on, so a carriage return
// from the module reaches the program as a line feed unless a case turns it off.
const ReplyCase kCases[] = {
    {"TwelveCharacterAddress",
     {},
     nullptr,
     printed("BLEMAC:0C1B2A3D4E5F\n", "0C1B2A3D4E5F"),
     "",
     0},
    {"AnotherModuleAddress",
     {"--ble-mac", "A1B2C3D4E5F6"},
     nullptr,
     printed("BLEMAC:A1B2C3D4E5F6\n", "A1B2C3D4E5F6"),
     "",
     0},
    {"CrLfEndingWithTheDriversCrTranslation",
     {"--ble-bytes", R"(BLEMAC:0C1B2A3D4E5F\r\n)"},
     nullptr,
     printed("BLEMAC:0C1B2A3D4E5F\n\n", "0C1B2A3D4E5F\n"),
     "",
     0},
    {"CrLfEndingKeepsTheCarriageReturn",
     {"--ble-bytes", R"(BLEMAC:0C1B2A3D4E5F\r\n)"},
     "-icrnl",
     printed("BLEMAC:0C1B2A3D4E5F\r\n", "0C1B2A3D4E5F\r"),
     "",
     0},
    {"StatusLineAfterTheAddress",
     {"--ble-bytes", R"(BLEMAC:0C1B2A3D4E5F\nOK\n)"},
     nullptr,
     printed("BLEMAC:0C1B2A3D4E5F\nOK\n", "0C1B2A3D4E5F\nOK"),
     "",
     0},
    {"TextBeforeTheMarker",
     {"--ble-bytes", R"(+READY\nBLEMAC:0C1B2A3D4E5F\n)"},
     nullptr,
     printed("+READY\nBLEMAC:0C1B2A3D4E5F\n", "0C1B2A3D4E5F"),
     "",
     0},
    {"EmptyRest", {"--ble-bytes", "BLEMAC:"}, nullptr, printed("BLEMAC:", ""), "", 0},
    {"OnlyTheClosingCharacter",
     {"--ble-bytes", R"(BLEMAC:\n)"},
     nullptr,
     printed("BLEMAC:\n", ""),
     "",
     0},
    {"RestOf131KeepsTheFirst127",
     {"--ble-bytes", "BLEMAC:" + kRest130 + R"(\n)"},
     nullptr,
     printed("BLEMAC:" + kRest130 + "\n", kRest130.substr(0, 127)),
     "",
     0},
    {"ReplyLongerThanOneReadIsCutAt255",
     {"--ble-bytes", "BLEMAC:" + kRest300 + R"(\n)"},
     nullptr,
     printed(("BLEMAC:" + kRest300).substr(0, 255), kRest300.substr(0, 127)),
     "",
     0},
    {"FirstOfTwoMarkersCounts",
     {"--ble-bytes", R"(BLEMAC:111111111111\nBLEMAC:222222222222\n)"},
     nullptr,
     printed("BLEMAC:111111111111\nBLEMAC:222222222222\n", "111111111111\nBLEMAC:222222222222"),
     "",
     0},
    {"ZeroByteBeforeTheMarker",
     {"--ble-bytes", R"(OK\0BLEMAC:0C1B2A3D4E5F\n)"},
     nullptr,
     printed("OK", std::nullopt),
     "",
     0},
    {"ZeroByteInsideTheAddress",
     {"--ble-bytes", R"(BLEMAC:0C1B\02A3D4E5F\n)"},
     nullptr,
     printed("BLEMAC:0C1B", "0C1"),
     "",
     0},
    {"EchoOnly", {"--ble-reply", "echo"}, nullptr, printed("AT+BLEMAC?\n\n", std::nullopt), "", 0},
    {"ErrorText", {"--ble-reply", "error"}, nullptr, printed("ERROR\n\n", std::nullopt), "", 0},
    {"NoReplyEndsTheWait",
     {"--ble-reply", "none"},
     nullptr,
     printed("", std::nullopt),
     "macprobe: no reply from /dev/ttyS1 within 3 s\n",
     0},
#ifndef ON_KERNEL_BOARD
    {"HangUpWhileWaitingIsAReadFailure",
     {"--ble-reply", "hangup"},
     nullptr,
     "Sending: AT+BLEMAC?\nmain get ble mac address is (null)\n",
     "read: Input/output error\n",
     0},
#else
    // On the emulated board ttyS1 is a 16550 UART, not a pty: the module closing its end of
    // the line is only silence there (a UART hangs up only when its carrier drops, and the
    // emulated port keeps it up), so macprobe waits out its bound as for a silent module.
    {"HangUpOfAUartIsSilence",
     {"--ble-reply", "hangup"},
     nullptr,
     printed("", std::nullopt),
     "macprobe: no reply from /dev/ttyS1 within 3 s\n",
     0},
#endif
    {"PauseShorterThanHalfASecondIsBridged",
     {"--ble-split-ms", "150"},
     nullptr,
     printed("BLEMAC:0C1B2A3D4E5F\n", "0C1B2A3D4E5F"),
     "",
     0},
    {"PauseLongerThanHalfASecondEndsTheRead",
     {"--ble-split-ms", "1500"},
     nullptr,
     printed("BLEMAC:0C1", "0C"),
     "",
     0},
    {"NoSerialDevice", {"--no-ttyS1"}, nullptr, "", "open: No such file or directory\n", 1},
    {"SerialDeviceIsNoTerminal",
     {"--ttyS1-file"},
     nullptr,
     "",
     "tcgetattr: Inappropriate ioctl for device\n",
     1},
};

class MacprobeReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(MacprobeReply, PrintsExactlyTheseLines) {
  const ReplyCase& c = GetParam();
  std::vector<std::string> argv = {BOARDSIM_PATH};
  argv.insert(argv.end(), c.board_options.begin(), c.board_options.end());
  argv.push_back("--");
  if (c.line_preparation != nullptr) {
    const std::string prepare =
        std::string("stty -F /dev/ttyS1 ") + c.line_preparation + R"( && exec "$@")";
    argv.insert(argv.end(), {"/bin/sh", "-c", prepare, "sh"});
  }
  for (const std::string& word : macprobe_command()) argv.push_back(word);

  const auto run = run_process(argv, kRunLimitSeconds);
  KIT_SKIP_IF_NO_BOARD(run);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, MacprobeReply, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A module that sends its reply one byte every 0.4 s never leaves the line silent for 0.5 s;
// only the bound of 2 s after the first byte ends the reply, with the 5 or 6 bytes that came
// by then (one more or less where the timing under an emulator slips). Unbounded, the 255
// bytes would take 100 s: the run would be killed at its limit, or print far more than 7.
TEST(MacprobeDrippingLine, ReplyEndsTwoSecondsAfterItsFirstByte) {
  const std::string sent = "BLEMAC:" + kRest300 + "\n";
  std::vector<std::string> argv = {BOARDSIM_PATH,   "--ble-bytes", sent,
                                   "--ble-drip-ms", "400",         "--"};
  for (const std::string& word : macprobe_command()) argv.push_back(word);

  const auto run = run_process(argv, kRunLimitSeconds);
  KIT_SKIP_IF_NO_BOARD(run);
  ASSERT_FALSE(run.timed_out) << run.out;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string prefix = "Sending: AT+BLEMAC?\nResponse: ";
  ASSERT_EQ(run.out.rfind(prefix, 0), 0u) << run.out;
  const std::string received =
      run.out.substr(prefix.size(), run.out.find('\n', prefix.size()) - prefix.size());
  EXPECT_GE(received.size(), 4u) << received;
  EXPECT_LE(received.size(), 7u) << received;
  EXPECT_EQ(sent.rfind(received, 0), 0u) << "not the start of the reply: " << received;
}

}  // namespace
