// SPDX-License-Identifier: MIT
// Each factory-test library's whole session on a real kernel: the same command lines,
// output, results and sysfs contents as on the simulated board, the input-driver modules
// really loaded and unloaded, and what reached the PWM controller and the GPIO lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "boards/client/board.h"
#include "factory/tests/built_libraries.h"
#include "factory/tests/expected_sessions.h"
#include "factory/tests/loaded_library.h"
#include "testsupport/board_fixture.h"

namespace {

using factory_test::BoardLibrary;
using factory_test::BuiltLibrary;

std::string state_line(const std::string& prefix) {
  std::istringstream state(kit::boards::kernel_board_state().value_or(""));
  for (std::string line; std::getline(state, line);)
    if (line.rfind(prefix, 0) == 0) return line;
  return "";
}

// Sysfs ends a value with a newline, which the module's state line lacks in mid-line; one is cut
// off here. A missing file becomes an empty string, so the comparison fails visibly.
std::string trimmed(const std::optional<std::string>& text) {
  std::string value = text.value_or("");
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// A driver built into the kernel: from 7 on each shows as /sys/module/NAME without the
// initstate of a loaded module, and the kernel refuses a module of that name ("module is
// already loaded"). Debian's 7.2 has gpio_keys built in.
bool built_into_kernel(const std::string& name) {
  const std::filesystem::path dir = "/sys/module/" + name;
  return std::filesystem::exists(dir) && !std::filesystem::exists(dir / "initstate");
}

class FactoryOnKernel : public testsupport::BoardTestWithParam<BuiltLibrary> {
 protected:
  void SetUp() override {
    transcript_ = factory_test::golden_transcript(GetParam().name);
    ASSERT_NE(transcript_, nullptr) << factory_test::missing_transcript_message(GetParam().name);
    testsupport::BoardTestWithParam<BuiltLibrary>::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(kit::boards::on_kernel_board()) << "this test runs on the emulated board";
  }
  void TearDown() override {
    if (kit::boards::on_kernel_board())
      std::system("rmmod gpio_keys rotary_encoder rotary_encoder_device 2>/dev/null");
  }

  const BoardLibrary* transcript_ = nullptr;
};

TEST_P(FactoryOnKernel, SessionReachesTheHardware) {
  const BoardLibrary& board = *transcript_;
  factory_test::LoadedLibrary library(std::string(GetParam().path));
  // There insModEncoder's last step, gpio_keys, fails, and its result must say so.
  const bool keys_built_in = built_into_kernel("gpio_keys");
  for (const factory_test::SessionStep& step : board.session) {
    SCOPED_TRACE(step.operation);
    const factory_test::Outcome outcome =
        step.argument ? library.call(step.operation, *step.argument) : library.call(step.operation);
    EXPECT_EQ(kit::boards::shell_commands(), step.lines);
    kit::boards::clear_logs();
    EXPECT_EQ(outcome.output, step.output);
    std::vector<std::string> modules_after = step.modules_after;
    if (keys_built_in && step.operation == "insModEncoder") {
      EXPECT_NE(outcome.status, 0)
          << "gpio_keys is built into the kernel, yet its insmod succeeded";
      std::erase(modules_after, "/etc/gpio_keys.ko");
    } else {
      EXPECT_EQ(outcome.status, 0);
    }
    for (const factory_test::FileState& file : step.files_after)
      EXPECT_EQ(kit::boards::read_file(file.path), file.content) << file.path;
    EXPECT_EQ(kit::boards::loaded_modules(), modules_after);

    // The controller holds what sysfs shows for the board's channel.
    const std::string dir = board.pwm_dir;
    if (const auto period = kit::boards::read_file(dir + "/period")) {
      const std::string expected = "pwm " + board.channel + " period " + trimmed(period) +
                                   " duty " + trimmed(kit::boards::read_file(dir + "/duty_cycle")) +
                                   " polarity " +
                                   trimmed(kit::boards::read_file(dir + "/polarity")) +
                                   " enabled " + trimmed(kit::boards::read_file(dir + "/enable"));
      EXPECT_EQ(state_line("pwm " + board.channel + " "), expected);
    }
    // Every exported output line drives the level its value file shows.
    for (const std::string& gpio : board.output_lines) {
      const auto value = kit::boards::read_file("/sys/class/gpio/gpio" + gpio + "/value");
      if (!value) continue;
      EXPECT_EQ(state_line("gpio " + gpio + " "), "gpio " + gpio + " out " + trimmed(value));
    }
  }
  EXPECT_EQ(state_line("gpio " + board.untouched_line + " "), "")
      << "line " << board.untouched_line << " is never driven";
  for (const std::string& channel : board.foreign_channels) {
    EXPECT_EQ(state_line("pwm " + channel + " "),
              "pwm " + channel + " period 0 duty 0 polarity normal enabled 0");
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, FactoryOnKernel,
                         ::testing::ValuesIn(factory_test::built_factory_libraries()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
