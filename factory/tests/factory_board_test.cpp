// SPDX-License-Identifier: MIT
// Each factory-test library on the simulated board, loaded as a host loads it. Every test
// starts on a board reset to its state at boot.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "boards/client/board.h"
#include "factory/tests/built_libraries.h"
#include "factory/tests/expected_sessions.h"
#include "factory/tests/loaded_library.h"
#include "testsupport/board_fixture.h"

namespace factory_test {
namespace {

// A host's standard output on the board is a pipe or a file, which the C library buffers
// fully; so is this one, set before anything is written. A progress line that the library
// flushed would then reach the file during the call.
const bool stdout_fully_buffered = std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ) == 0;

std::string gpio_value(const std::string& gpio) { return "/sys/class/gpio/gpio" + gpio + "/value"; }

// What one call did: its result and output and everything the board logged meanwhile.
struct Observed {
  Outcome outcome;
  std::vector<std::string> lines;
  std::vector<kit::boards::SysfsWrite> writes;
  std::vector<std::string> module_requests;
};

// Every golden transcript is of a library the build makes: a transcript left behind by a
// board taken out of the table would otherwise pass unnoticed.
TEST(GoldenTranscripts, EachIsOfALibraryTheBuildMakes) {
  for (const BoardLibrary& known : known_boards()) {
    EXPECT_FALSE(known.path.empty())
        << "golden transcript of " << known.name << ", a library the build does not make";
  }
}

// One instance per library the build makes, each checked against its golden transcript.
class FactoryBoard : public testsupport::BoardTestWithParam<BuiltLibrary> {
 protected:
  // A library without a transcript fails on any host, with a board or without.
  void SetUp() override {
    transcript_ = golden_transcript(GetParam().name);
    ASSERT_NE(transcript_, nullptr) << missing_transcript_message(GetParam().name);
    testsupport::BoardTestWithParam<BuiltLibrary>::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(stdout_fully_buffered);
    library_ = std::make_unique<LoadedLibrary>(std::string(GetParam().path));
  }

  // Whatever a test did, the library never wrote to its untouched line or to another board's
  // channel.
  void TearDown() override {
    if (!library_) return;
    const std::string& untouched = board().untouched_line;
    for (const std::string& channel : board().foreign_channels) {
      SCOPED_TRACE("channel " + channel);
      const std::string foreign_dir = "/sys/class/pwm/pwmchip0/pwm" + channel;
      for (const kit::boards::SysfsWrite& write : writes_) {
        SCOPED_TRACE(write.path + " <- " + write.value);
        EXPECT_EQ(write.path.find(foreign_dir), std::string::npos);
        const bool pwm_control = write.path == "/sys/class/pwm/pwmchip0/export" ||
                                 write.path == "/sys/class/pwm/pwmchip0/unexport";
        EXPECT_FALSE(pwm_control && write.value.rfind(channel, 0) == 0);
      }
      for (const std::string& line : lines_) {
        EXPECT_EQ(line.find(foreign_dir), std::string::npos) << line;
      }
      EXPECT_EQ(kit::boards::read_file(foreign_dir + "/period"), std::nullopt);
    }
    for (const kit::boards::SysfsWrite& write : writes_) {
      SCOPED_TRACE(write.path + " <- " + write.value);
      EXPECT_EQ(write.path.find("gpio" + untouched), std::string::npos);
      const bool gpio_control =
          write.path == "/sys/class/gpio/export" || write.path == "/sys/class/gpio/unexport";
      EXPECT_FALSE(gpio_control && write.value.rfind(untouched, 0) == 0);
    }
    for (const std::string& line : lines_) {
      EXPECT_EQ(line.find("gpio" + untouched), std::string::npos) << line;
      EXPECT_EQ(line.find("echo " + untouched + " "), std::string::npos) << line;
    }
    EXPECT_EQ(kit::boards::read_file(gpio_value(untouched)), std::nullopt);
  }

  const BoardLibrary& board() const { return *transcript_; }
  // Output line 1 to 7's GPIO number.
  const std::string& output_line(std::size_t line) const {
    return board().output_lines.at(line - 1);
  }

  Observed run(const std::string& operation, std::optional<std::uint8_t> argument = {}) {
    Observed observed{argument ? library_->call(operation, *argument) : library_->call(operation),
                      kit::boards::shell_commands(), kit::boards::sysfs_writes(),
                      kit::boards::module_requests()};
    kit::boards::clear_logs();
    lines_.insert(lines_.end(), observed.lines.begin(), observed.lines.end());
    writes_.insert(writes_.end(), observed.writes.begin(), observed.writes.end());
    return observed;
  }

  // The raw status the shell gives when it runs `line` now: what an operation whose last
  // step is `line` must hand back unchanged when it ran in the same board state.
  static int status_of(const std::string& line) {
    const int status = std::system(line.c_str());
    kit::boards::clear_logs();
    return status;
  }

  // Writes into the simulated sysfs directly, as another program on the board would.
  static void write_sysfs(const std::string& path, const std::string& value) {
    std::ofstream(path) << value << std::flush;
    kit::boards::clear_logs();
  }

  const BoardLibrary* transcript_ = nullptr;
  std::unique_ptr<LoadedLibrary> library_;
  std::vector<std::string> lines_;
  std::vector<kit::boards::SysfsWrite> writes_;
};

TEST_P(FactoryBoard, FactorySessionRunsEveryOperationAsListed) {
  for (const SessionStep& step : board().session) {
    SCOPED_TRACE(step.operation);
    const Observed observed = run(step.operation, step.argument);
    EXPECT_EQ(observed.lines, step.lines);
    EXPECT_EQ(observed.outcome.output, step.output);
    EXPECT_EQ(observed.outcome.written_during_call, 0u) << "progress lines are left unflushed";
    EXPECT_EQ(observed.outcome.status, 0);
    std::vector<std::string> refused;
    for (const kit::boards::SysfsWrite& write : observed.writes) {
      if (write.error != 0) refused.push_back(write.path);
    }
    EXPECT_EQ(refused, step.refused_writes);
    for (const FileState& file : step.files_after) {
      EXPECT_EQ(kit::boards::read_file(file.path), file.content) << file.path;
    }
    EXPECT_EQ(kit::boards::loaded_modules(), step.modules_after);
  }
}

TEST_P(FactoryBoard, PwmLevelsFollowTheChannelsStateAndOnlyPwmOnEnables) {
  const std::string dir = board().pwm_dir;
  const PwmLevel& level3 = board().levels[2];
  const PwmLevel& level5 = board().levels[4];
  const std::string export_line = "echo " + board().channel + " > /sys/class/pwm/pwmchip0/export";

  // Levels 1 and 2 never export: before any exporting operation both writes fail.
  for (const char* operation : {"pwmLv1", "pwmLv2"}) {
    SCOPED_TRACE(operation);
    const Observed observed = run(operation);
    ASSERT_EQ(observed.lines.size(), 2u);
    EXPECT_EQ(observed.outcome.output, std::string("c-pwm:lv") + operation[5] + " on\n");
    EXPECT_NE(observed.outcome.status, 0);
    EXPECT_EQ(observed.outcome.status, status_of(observed.lines.back()))
        << "the raw status of the duty-cycle step";
    EXPECT_EQ(kit::boards::read_file(dir + "/period"), std::nullopt);
  }

  // Level 3 exports the channel itself and leaves the new output disabled.
  Observed observed = run("pwmLv3");
  ASSERT_FALSE(observed.lines.empty());
  EXPECT_EQ(observed.lines.front(), export_line);
  EXPECT_EQ(observed.outcome.status, 0);
  EXPECT_EQ(kit::boards::read_file(dir + "/period"), level3.period + "\n");
  EXPECT_EQ(kit::boards::read_file(dir + "/duty_cycle"), level3.duty_cycle + "\n");
  EXPECT_EQ(kit::boards::read_file(dir + "/enable"), "0\n");

  EXPECT_EQ(run("pwmOn").outcome.status, 0);
  EXPECT_EQ(kit::boards::read_file(dir + "/enable"), "1\n");

  // On an exported channel the export step is refused; the level is still set, the output
  // keeps running, and the refused export does not show in the result.
  observed = run("pwmLv5");
  EXPECT_EQ(observed.outcome.status, 0);
  ASSERT_FALSE(observed.writes.empty());
  EXPECT_EQ(observed.writes.front().path, "/sys/class/pwm/pwmchip0/export");
  EXPECT_NE(observed.writes.front().error, 0);
  EXPECT_EQ(kit::boards::read_file(dir + "/period"), level5.period + "\n");
  EXPECT_EQ(kit::boards::read_file(dir + "/duty_cycle"), level5.duty_cycle + "\n");
  EXPECT_EQ(kit::boards::read_file(dir + "/enable"), "1\n");

  // pwmInit once the channel is exported: only the export is refused, the output ends disabled.
  observed = run("pwmInit");
  EXPECT_EQ(observed.outcome.status, 0);
  EXPECT_EQ(observed.outcome.output, "c-pwm:init\n");
  ASSERT_EQ(observed.lines.size(), 5u);
  ASSERT_EQ(observed.writes.size(), 5u);
  EXPECT_NE(observed.writes[0].error, 0);
  for (std::size_t i = 1; i < observed.writes.size(); ++i) {
    EXPECT_EQ(observed.writes[i].error, 0) << observed.writes[i].path;
  }
  EXPECT_EQ(kit::boards::read_file(dir + "/period"), "300000\n");
  EXPECT_EQ(kit::boards::read_file(dir + "/duty_cycle"), "120000\n");
  EXPECT_EQ(kit::boards::read_file(dir + "/enable"), "0\n");
}

TEST_P(FactoryBoard, GpioLinesAreSwitchedOnlyOnceExportedWhateverTheArgument) {
  // Before gpioInit no line exists: switching fails and its raw status reaches the caller.
  for (const char* operation : {"gpio1On", "gpio7Off"}) {
    SCOPED_TRACE(operation);
    const Observed observed = run(operation, 1);
    ASSERT_EQ(observed.lines.size(), 1u);
    EXPECT_NE(observed.outcome.status, 0);
    EXPECT_EQ(observed.outcome.status, status_of(observed.lines.front()));
  }

  ASSERT_EQ(run("gpioInit").outcome.status, 0);
  // A second gpioInit: all seven exports are refused, every line still ends an output driven low.
  for (const std::string& gpio : board().output_lines) write_sysfs(gpio_value(gpio), "1");
  const Observed again = run("gpioInit");
  EXPECT_EQ(again.outcome.status, 0);
  ASSERT_EQ(again.writes.size(), 21u);
  for (std::size_t i = 0; i < again.writes.size(); ++i) {
    SCOPED_TRACE(again.writes[i].path);
    if (i % 3 == 0) {
      EXPECT_EQ(again.writes[i].path, "/sys/class/gpio/export");
      EXPECT_NE(again.writes[i].error, 0);
    } else {
      EXPECT_EQ(again.writes[i].error, 0);
    }
  }
  for (const std::string& gpio : board().output_lines) {
    EXPECT_EQ(kit::boards::read_file("/sys/class/gpio/gpio" + gpio + "/direction"), "out\n")
        << gpio;
    EXPECT_EQ(kit::boards::read_file(gpio_value(gpio)), "0\n") << gpio;
  }

  // The byte argument is ignored, whatever its value or sign bit.
  const struct {
    const char* operation;
    std::uint8_t argument;
    std::size_t output_line;
    const char* value;
  } switches[] = {
      {"gpio1On", 0, 1, "1\n"},     {"gpio1Off", 1, 1, "0\n"},   {"gpio3On", 0xff, 3, "1\n"},
      {"gpio3Off", 0x80, 3, "0\n"}, {"gpio7On", 0x7f, 7, "1\n"}, {"gpio7Off", 0xff, 7, "0\n"},
  };
  for (const auto& s : switches) {
    SCOPED_TRACE(std::string(s.operation) + "(" + std::to_string(s.argument) + ")");
    EXPECT_EQ(run(s.operation, s.argument).outcome.status, 0);
    EXPECT_EQ(kit::boards::read_file(gpio_value(output_line(s.output_line))), s.value);
  }
}

TEST_P(FactoryBoard, GpioUnexportReleasesInOrderAndReportsLineSevenOnly) {
  ASSERT_EQ(run("gpioInit").outcome.status, 0);
  // Line 1 already released elsewhere: its failed step does not show in the result.
  write_sysfs("/sys/class/gpio/unexport", output_line(1));
  Observed observed = run("gpioUnexport");
  EXPECT_EQ(observed.outcome.status, 0);
  std::vector<std::string> released;
  for (const kit::boards::SysfsWrite& write : observed.writes) {
    EXPECT_EQ(write.path, "/sys/class/gpio/unexport");
    released.push_back(write.value);
  }
  std::vector<std::string> in_order;
  for (const std::string& gpio : board().output_lines) in_order.push_back(gpio + "\n");
  EXPECT_EQ(released, in_order);
  for (const std::string& gpio : board().output_lines) {
    EXPECT_EQ(kit::boards::read_file(gpio_value(gpio)), std::nullopt) << gpio;
  }

  // Line 7 already released: the result is that step's failure, though lines 1 to 6 succeeded.
  ASSERT_EQ(run("gpioInit").outcome.status, 0);
  write_sysfs("/sys/class/gpio/unexport", output_line(7));
  observed = run("gpioUnexport");
  ASSERT_EQ(observed.writes.size(), 7u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(observed.writes[i].error, 0);
  EXPECT_NE(observed.writes[6].error, 0);
  EXPECT_NE(observed.outcome.status, 0);
  EXPECT_EQ(observed.outcome.status,
            status_of("echo " + output_line(7) + " > /sys/class/gpio/unexport"));
}

TEST_P(FactoryBoard, InputDriversLoadAndUnloadInOppositeOrders) {
  Observed observed = run("insModEncoder");
  EXPECT_EQ(observed.outcome.status, 0);
  // The shell drops the blank that ends the device module's line.
  const std::vector<std::string> loads = {"insmod /etc/rotary_encoder_device.ko",
                                          "insmod /etc/rotary_encoder.ko",
                                          "insmod /etc/gpio_keys.ko"};
  EXPECT_EQ(observed.module_requests, loads);
  const std::vector<std::string> loaded = {"/etc/rotary_encoder_device.ko",
                                           "/etc/rotary_encoder.ko", "/etc/gpio_keys.ko"};
  EXPECT_EQ(kit::boards::loaded_modules(), loaded);

  // Loading again fails in all three loads; the last one's failure is the result.
  observed = run("insModEncoder");
  EXPECT_EQ(observed.module_requests, loads);
  EXPECT_NE(observed.outcome.status, 0);
  EXPECT_EQ(observed.outcome.status, status_of("insmod /etc/gpio_keys.ko"));
  EXPECT_EQ(kit::boards::loaded_modules(), loaded);

  observed = run("rmModEncoder");
  EXPECT_EQ(observed.outcome.status, 0);
  EXPECT_EQ(observed.module_requests,
            (std::vector<std::string>{"rmmod /etc/gpio_keys.ko", "rmmod /etc/rotary_encoder.ko",
                                      "rmmod /etc/rotary_encoder_device.ko"}));
  EXPECT_EQ(kit::boards::loaded_modules(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Boards, FactoryBoard, ::testing::ValuesIn(built_factory_libraries()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace factory_test
