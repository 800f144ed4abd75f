// SPDX-License-Identifier: MIT
// Each factory-test library's whole session on a real kernel: the same command lines,
// output, results and sysfs contents as on the simulated board, the input-driver modules
// really loaded and unloaded, and what reached the PWM controller and the GPIO lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "boards/client/board.h"
#include "factory/tests/expected_sessions.h"
#include "factory/tests/loaded_library.h"
#include "testsupport/board_fixture.h"

namespace {

using factory_test::BoardLibrary;

std::string state_line(const std::string& prefix) {
  std::istringstream state(board::kernel_board_state().value_or(""));
  for (std::string line; std::getline(state, line);)
    if (line.rfind(prefix, 0) == 0) return line;
  return "";
}

std::string trimmed(const std::optional<std::string>& text) {
  std::string value = text.value_or("");
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

class FactoryOnKernel : public testsupport::BoardTestWithParam<const BoardLibrary*> {
 protected:
  void SetUp() override {
    testsupport::BoardTestWithParam<const BoardLibrary*>::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(board::on_kernel_board()) << "this test runs on the emulated board";
  }
  void TearDown() override {
    if (board::on_kernel_board())
      std::system("rmmod gpio_keys rotary_encoder rotary_encoder_device 2>/dev/null");
  }
};

TEST_P(FactoryOnKernel, SessionReachesTheHardware) {
  const BoardLibrary& board = *GetParam();
  factory_test::LoadedLibrary library(board.path);
  for (const factory_test::SessionStep& step : board.session) {
    SCOPED_TRACE(step.operation);
    const factory_test::Outcome outcome =
        step.argument ? library.call(step.operation, *step.argument) : library.call(step.operation);
    EXPECT_EQ(board::shell_commands(), step.lines);
    board::clear_logs();
    EXPECT_EQ(outcome.output, step.output);
    EXPECT_EQ(outcome.status, 0);
    for (const factory_test::FileState& file : step.files_after)
      EXPECT_EQ(board::read_file(file.path), file.content) << file.path;
    EXPECT_EQ(board::loaded_modules(), step.modules_after);

    // The controller holds what sysfs shows for the board's channel.
    const std::string dir = board.pwm_dir;
    if (const auto period = board::read_file(dir + "/period")) {
      const std::string expected = "pwm " + board.channel + " period " + trimmed(period) +
                                   " duty " + trimmed(board::read_file(dir + "/duty_cycle")) +
                                   " polarity " + trimmed(board::read_file(dir + "/polarity")) +
                                   " enabled " + trimmed(board::read_file(dir + "/enable"));
      EXPECT_EQ(state_line("pwm " + board.channel + " "), expected);
    }
    // Every exported output line drives the level its value file shows.
    for (const char* gpio : {"132", "133", "135", "136", "137", "138", "139"}) {
      const auto value = board::read_file(std::string("/sys/class/gpio/gpio") + gpio + "/value");
      if (!value) continue;
      EXPECT_EQ(state_line(std::string("gpio ") + gpio + " "),
                std::string("gpio ") + gpio + " out " + trimmed(value));
    }
  }
  EXPECT_EQ(state_line("gpio 134 "), "") << "line 134 is never driven";
  EXPECT_EQ(state_line("pwm " + board.foreign_channel + " "),
            "pwm " + board.foreign_channel + " period 0 duty 0 polarity normal enabled 0");
}

INSTANTIATE_TEST_SUITE_P(Boards, FactoryOnKernel,
                         ::testing::Values(&factory_test::tarnel_factory(),
                                           &factory_test::vosken_factory()),
                         [](const auto& info) { return info.param->name; });

}  // namespace
