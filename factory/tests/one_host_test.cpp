// SPDX-License-Identifier: MIT
// A host that loads both factory-test libraries and the panel library into one process:
// the nine PWM names exist in all three, and each call bound through a library's own handle
// must do that library's work and no other's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boards/client/board.h"
#include "factory/tests/expected_sessions.h"
#include "factory/tests/loaded_library.h"
#include "testsupport/board_fixture.h"

namespace factory_test {
namespace {

// Runs each PWM operation in three libraries that are loaded at the same time, and checks that a
// call has only its own library's effects. For every entry of panel_steps the test binds the name
// through three handles and compares the addresses. It then calls the libraries in turn, matching
// shell commands, output and status with the expected session. The board's files carry over from
// one step to the next, so the order of panel_steps decides the values read at the end.
struct PanelStep {
  // Serves both as the symbol to bind in all three libraries and as the key into the factory
  // sessions.
  std::string operation;
  // The commands one call of the panel library must run, compared as a whole, so their order and
  // number count too.
  std::vector<std::string> lines;
};

// The panel library drives channel 1 with its own values and prints nothing.
const std::vector<PanelStep> panel_steps = {
    {"pwmInit",
     {"echo 1 > /sys/class/pwm/pwmchip0/export",
      "echo 600000 > /sys/class/pwm/pwmchip0/pwm1/period",
      "echo 300000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle",
      "echo normal > /sys/class/pwm/pwmchip0/pwm1/polarity",
      "echo 0 > /sys/class/pwm/pwmchip0/pwm1/enable"}},
    {"pwmLv1",
     {"echo 500000 > /sys/class/pwm/pwmchip0/pwm1/period",
      "echo 200000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"}},
    {"pwmLv2",
     {"echo 500000 > /sys/class/pwm/pwmchip0/pwm1/period",
      "echo 300000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"}},
    {"pwmLv3",
     {"echo 1 > /sys/class/pwm/pwmchip0/export",
      "echo 600000 > /sys/class/pwm/pwmchip0/pwm1/period",
      "echo 200000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"}},
    {"pwmLv4",
     {"echo 1 > /sys/class/pwm/pwmchip0/export",
      "echo 600000 > /sys/class/pwm/pwmchip0/pwm1/period",
      "echo 300000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"}},
    {"pwmLv5",
     {"echo 1 > /sys/class/pwm/pwmchip0/export",
      "echo 600000 > /sys/class/pwm/pwmchip0/pwm1/period",
      "echo 400000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"}},
    {"pwmLv6",
     {"echo 1 > /sys/class/pwm/pwmchip0/export",
      "echo 700000 > /sys/class/pwm/pwmchip0/pwm1/period",
      "echo 400000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"}},
    {"pwmOn", {"echo 1 > /sys/class/pwm/pwmchip0/pwm1/enable"}},
    {"pwmOff", {"echo 0 > /sys/class/pwm/pwmchip0/pwm1/enable"}},
};

// The operation must occur in the board's session, because the search result is dereferenced
// directly. If a name occurs more than once, the first step wins.
const SessionStep& session_step(const BoardLibrary& board, const std::string& operation) {
  return *std::find_if(board.session.begin(), board.session.end(),
                       [&](const SessionStep& step) { return step.operation == operation; });
}

using OneHost = testsupport::BoardTest;
TEST_F(OneHost, EachLibrarysPwmOperationsDoItsOwnBoardsWork) {
  const LoadedLibrary tarnel_factory_library(tarnel_factory().path);
  const LoadedLibrary vosken_factory_library(vosken_factory().path);
  const LoadedLibrary panel_library(TARNEL_LIBRARY);

  for (const PanelStep& panel : panel_steps) {
    SCOPED_TRACE(panel.operation);
    const auto panel_address = panel_library.bind<PlainOperation>(panel.operation);
    const auto tarnel_address = tarnel_factory_library.bind<PlainOperation>(panel.operation);
    const auto vosken_address = vosken_factory_library.bind<PlainOperation>(panel.operation);
    EXPECT_NE(panel_address, tarnel_address);
    EXPECT_NE(panel_address, vosken_address);
    EXPECT_NE(tarnel_address, vosken_address);

    const struct {
      const LoadedLibrary& library;
      std::vector<std::string> lines;
      std::string output;
    } calls[] = {
        {tarnel_factory_library, session_step(tarnel_factory(), panel.operation).lines,
         session_step(tarnel_factory(), panel.operation).output},
        {vosken_factory_library, session_step(vosken_factory(), panel.operation).lines,
         session_step(vosken_factory(), panel.operation).output},
        {panel_library, panel.lines, ""},
    };
    for (const auto& call : calls) {
      const Outcome outcome = call.library.call(panel.operation);
      EXPECT_EQ(kit::boards::shell_commands(), call.lines);
      EXPECT_EQ(outcome.output, call.output);
      EXPECT_EQ(outcome.status, 0);
      kit::boards::clear_logs();
    }
  }
  // Both channels went through their session and ended disabled, each with its own waveform.
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm1/period"), "700000\n");
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm1/duty_cycle"), "400000\n");
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm3/period"), "500000\n");
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm3/duty_cycle"), "150000\n");
  EXPECT_EQ(kit::boards::read_file("/sys/class/pwm/pwmchip0/pwm3/enable"), "0\n");
}

}  // namespace
}  // namespace factory_test
