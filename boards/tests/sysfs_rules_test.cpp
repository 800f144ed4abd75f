// SPDX-License-Identifier: MIT
// The board's sysfs rules as one table of write sequences, run on both boards: boardsim's
// model and a real ARM kernel with the board's module. Each step is a write, checked for the
// errno it fails with (0: accepted), or a read of an attribute, checked for its contents
// (nothing: the attribute does not exist). Both boards pass the same table, so the model
// answers as the kernel does. Where kernels differ, a step says how newer ones answer;
// boardsim keeps the strictest rules, so a sequence it accepts every kernel accepts. A step may
// run as another user: the attributes are root's.
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <compare>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "boards/client/board.h"
#include "testsupport/board_fixture.h"
#include "testsupport/process.h"

namespace {

// A kernel series, e.g. {6, 12}.
struct Series {
  int major = 0;
  int minor = 0;
  friend auto operator<=>(const Series&, const Series&) = default;
};

// How a step is answered: for a write the errno (0: accepted), for a read the contents.
struct Answer {
  int error = 0;
  std::optional<std::string> contents = std::nullopt;
};

struct Step {
  std::string path;
  std::optional<std::string> write;  // the bytes written in one write; none: a read
  Answer answer;                     // as boardsim, 5.10 and 6.1 answer
  std::optional<std::pair<Series, Answer>> newer = std::nullopt;  // from that series on
  bool as_nobody = false;                                         // run by the unprivileged user
};

Step write(std::string path, std::string text, int error = 0) {
  return {std::move(path), std::move(text), {error}};
}
Step read(std::string path, std::optional<std::string> contents) {
  return {std::move(path), std::nullopt, {0, std::move(contents)}};
}

// 6.12's PWM core takes any state of a disabled channel and checks it only when the channel
// is enabled; 5.10 and 6.1 refuse a duty cycle above the period, and a duty cycle, polarity or
// enable without a period, at once. (The kernels between were not tried.)
constexpr Series kPwmChecksOnlyEnabled{6, 12};
Step from_6_12(Step step, int error) {
  step.newer = {{kPwmChecksOnlyEnabled, {error}}};
  return step;
}
Step from_6_12(Step step, std::optional<std::string> contents) {
  step.newer = {{kPwmChecksOnlyEnabled, {0, std::move(contents)}}};
  return step;
}

// The series of the running kernel on the emulated board; none on boardsim, which keeps the
// strictest rules whatever this machine runs.
std::optional<Series> kernel_series() {
  if (!board::on_kernel_board()) return std::nullopt;
  utsname system{};
  Series series;
  if (::uname(&system) != 0 ||
      std::sscanf(system.release, "%d.%d", &series.major, &series.minor) != 2)
    return std::nullopt;
  return series;
}
Step as_nobody(Step step) {
  step.as_nobody = true;
  return step;
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

const std::string kPwm = "/sys/class/pwm/pwmchip0/";
const std::string kGpio = "/sys/class/gpio/";
const std::string kLcdbl = "/sys/class/disp/disp/attr/lcdbl";

int write_errno(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int error = n < 0 ? errno : 0;
  ::close(fd);
  return n == static_cast<ssize_t>(text.size()) || n < 0 ? error : -1;
}

// What the step found: the write's errno, or the attribute's contents.
struct Outcome {
  int error = 0;
  std::optional<std::string> contents;
};

Outcome perform(const Step& step) {
  if (step.write) return {write_errno(step.path, *step.write), std::nullopt};
  return {0, board::read_file(step.path)};
}

// The step done by another user, in a child: it prints the errno and the contents.
Outcome perform_as_nobody(const Step& step) {
  const auto run = testsupport::run_as_nobody([&step] {
    const Outcome outcome = perform(step);
    std::printf("%d%s%s", outcome.error, outcome.contents ? ":" : "",
                outcome.contents.value_or("").c_str());
  });
  if (run.status != 0 || run.out.empty()) {
    ADD_FAILURE() << "the step as nobody did not run: " << run.err;
    return {};
  }
  const std::size_t colon = run.out.find(':');
  Outcome outcome{std::atoi(run.out.c_str()), std::nullopt};
  if (colon != std::string::npos) outcome.contents = run.out.substr(colon + 1);
  return outcome;
}

// Every case leaves the board as it found it: what it exports it unexports again.
const std::vector<Case> kCases = {
    {"PwmSecondExport",
     {write(kPwm + "export", "0\n"), write(kPwm + "export", "0\n", EBUSY),
      read(kPwm + "pwm0/period", "0\n"), write(kPwm + "unexport", "0\n")}},
    {"PwmUnexportOfAChannelNotExported",
     {write(kPwm + "unexport", "2\n", ENODEV), write(kPwm + "export", "4\n", ENODEV),
      write(kPwm + "unexport", "4\n", ENODEV)}},
    {"PwmAttributesOfAnUnexportedChannel",
     {read(kPwm + "pwm3/period", std::nullopt), write(kPwm + "pwm3/period", "100\n", ENOENT),
      read(kPwm + "npwm", "4\n")}},
    {"PwmFreshChannel",
     {write(kPwm + "export", "1\n"), read(kPwm + "pwm1/period", "0\n"),
      read(kPwm + "pwm1/duty_cycle", "0\n"), read(kPwm + "pwm1/polarity", "normal\n"),
      read(kPwm + "pwm1/enable", "0\n"), write(kPwm + "unexport", "1\n"),
      read(kPwm + "pwm1/period", std::nullopt)}},
    {"PwmDutyCycleAbovePeriod",
     {write(kPwm + "export", "1\n"), write(kPwm + "pwm1/period", "1000\n"),
      from_6_12(write(kPwm + "pwm1/duty_cycle", "1001\n", EINVAL), 0),
      write(kPwm + "pwm1/duty_cycle", "1000\n"), read(kPwm + "pwm1/duty_cycle", "1000\n"),
      write(kPwm + "unexport", "1\n")}},
    {"PwmPeriodBelowDutyCycle",
     {write(kPwm + "export", "1\n"), write(kPwm + "pwm1/period", "1000\n"),
      write(kPwm + "pwm1/duty_cycle", "500\n"),
      from_6_12(write(kPwm + "pwm1/period", "499\n", EINVAL), 0),
      from_6_12(read(kPwm + "pwm1/period", "1000\n"), "499\n"),
      write(kPwm + "pwm1/period", "500\n"), read(kPwm + "pwm1/period", "500\n"),
      write(kPwm + "unexport", "1\n")}},
    {"PwmPolarityWhileEnabled",
     {write(kPwm + "export", "3\n"), write(kPwm + "pwm3/period", "1000\n"),
      write(kPwm + "pwm3/enable", "1\n"), write(kPwm + "pwm3/polarity", "inversed\n"),
      read(kPwm + "pwm3/polarity", "inversed\n"),
      write(kPwm + "pwm3/polarity", "sideways\n", EINVAL),
      write(kPwm + "pwm3/enable", "2\n", EINVAL), read(kPwm + "pwm3/enable", "1\n"),
      write(kPwm + "pwm3/enable", "0\n"), write(kPwm + "unexport", "3\n")}},
    {"PwmChannelWithoutAPeriodTakesNothingElse",
     {write(kPwm + "export", "2\n"), from_6_12(write(kPwm + "pwm2/enable", "0\n", EINVAL), 0),
      from_6_12(write(kPwm + "pwm2/duty_cycle", "0\n", EINVAL), 0),
      from_6_12(write(kPwm + "pwm2/polarity", "inversed\n", EINVAL), 0),
      write(kPwm + "pwm2/enable", "1\n", EINVAL),
      from_6_12(read(kPwm + "pwm2/polarity", "normal\n"), "inversed\n"),
      read(kPwm + "pwm2/enable", "0\n"), write(kPwm + "pwm2/period", "100\n"),
      write(kPwm + "pwm2/duty_cycle", "0\n"), write(kPwm + "pwm2/enable", "1\n"),
      write(kPwm + "pwm2/enable", "0\n"), from_6_12(write(kPwm + "pwm2/period", "0\n", EINVAL), 0),
      from_6_12(read(kPwm + "pwm2/period", "100\n"), "0\n"), write(kPwm + "unexport", "2\n")}},
    {"PwmStateOutlivesUnexport",
     {write(kPwm + "export", "0\n"), write(kPwm + "pwm0/period", "1000\n"),
      write(kPwm + "pwm0/duty_cycle", "500\n"), write(kPwm + "pwm0/enable", "1\n"),
      write(kPwm + "unexport", "0\n"), write(kPwm + "export", "0\n"),
      read(kPwm + "pwm0/period", "1000\n"), read(kPwm + "pwm0/duty_cycle", "500\n"),
      read(kPwm + "pwm0/enable", "1\n"), write(kPwm + "pwm0/enable", "0\n"),
      write(kPwm + "pwm0/duty_cycle", "0\n"), write(kPwm + "unexport", "0\n")}},
    {"PwmNumbers",
     {write(kPwm + "export", "0x1\n"), write(kPwm + "pwm1/period", "4294967295\n"),
      write(kPwm + "pwm1/duty_cycle", "0\n"), read(kPwm + "pwm1/period", "4294967295\n"),
      write(kPwm + "pwm1/period", "4294967296\n"), read(kPwm + "pwm1/period", "4294967296\n"),
      write(kPwm + "pwm1/period", "-1\n", EINVAL), write(kPwm + "pwm1/period", "12ab\n", EINVAL),
      write(kPwm + "pwm1/period", "\n", EINVAL),
      write(kPwm + "pwm1/period", "18446744073709551616\n", ERANGE),
      write(kPwm + "pwm1/period", "010\n"), read(kPwm + "pwm1/period", "8\n"),
      write(kPwm + "pwm1/period", "0x10"), read(kPwm + "pwm1/period", "16\n"),
      write(kPwm + "unexport", "1\n"), write(kPwm + "export", "one\n", EINVAL)}},
    {"GpioSecondExportAndUnexport",
     {write(kGpio + "export", "132\n"), write(kGpio + "export", "132\n", EBUSY),
      write(kGpio + "unexport", "132\n"), write(kGpio + "unexport", "132\n", EINVAL),
      write(kGpio + "unexport", "133\n", EINVAL), read(kGpio + "gpio132/value", std::nullopt)}},
    {"GpioFreshLineIsAnInput",
     {write(kGpio + "export", "133\n"), read(kGpio + "gpio133/direction", "in\n"),
      read(kGpio + "gpio133/value", "0\n"), write(kGpio + "gpio133/value", "1\n", EPERM),
      write(kGpio + "unexport", "133\n")}},
    {"GpioDirections",
     {write(kGpio + "export", "135\n"), write(kGpio + "gpio135/direction", "high\n"),
      read(kGpio + "gpio135/direction", "out\n"), read(kGpio + "gpio135/value", "1\n"),
      write(kGpio + "gpio135/direction", "low\n"), read(kGpio + "gpio135/value", "0\n"),
      write(kGpio + "gpio135/value", "7\n"), read(kGpio + "gpio135/value", "1\n"),
      write(kGpio + "gpio135/value", "x\n", EINVAL),
      write(kGpio + "gpio135/direction", "up\n", EINVAL),
      write(kGpio + "gpio135/direction", "in\n"), read(kGpio + "gpio135/direction", "in\n"),
      write(kGpio + "unexport", "135\n")}},
    {"GpioNumbers",
     {write(kGpio + "export", "224\n", EINVAL), write(kGpio + "export", "-1\n", EINVAL),
      write(kGpio + "export", "abc\n", EINVAL), write(kGpio + "export", "4294967296\n", ERANGE),
      write(kGpio + "export", "0x88\n"), read(kGpio + "gpio136/direction", "in\n"),
      write(kGpio + "unexport", "136\n"), read(kGpio + "gpiochip0/ngpio", "224\n"),
      read(kGpio + "gpiochip0/base", "0\n"), read(kGpio + "gpiochip0/label", "pio\n")}},
    {"Backlight",
     {write(kLcdbl, "255\n"), read(kLcdbl, "255\n"), write(kLcdbl, "256\n", EINVAL),
      write(kLcdbl, "-1\n", EINVAL), write(kLcdbl, "0x10\n", EINVAL),
      write(kLcdbl, "bright\n", EINVAL), write(kLcdbl, "4294967296\n", ERANGE),
      read(kLcdbl, "255\n"), write(kLcdbl, "0"), read(kLcdbl, "0\n")}},
    {"AnotherUserOnlyReads",
     {write(kPwm + "export", "0\n"), as_nobody(write(kPwm + "export", "1\n", EACCES)),
      as_nobody(write(kPwm + "unexport", "0\n", EACCES)),
      as_nobody(write(kPwm + "pwm0/period", "100\n", EACCES)),
      as_nobody(read(kPwm + "pwm0/period", "0\n")), as_nobody(read(kPwm + "npwm", "4\n")),
      as_nobody(write(kGpio + "export", "132\n", EACCES)), as_nobody(write(kLcdbl, "9\n", EACCES)),
      as_nobody(read(kLcdbl, "0\n")), read(kPwm + "pwm1/period", std::nullopt),
      read(kGpio + "gpio132/value", std::nullopt), write(kPwm + "unexport", "0\n")}},
};

using SysfsRules = testsupport::BoardTestWithParam<Case>;

TEST_P(SysfsRules, EachStepAnswersAsTheKernelDoes) {
  const std::optional<Series> kernel = kernel_series();
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    const Outcome found = step.as_nobody ? perform_as_nobody(step) : perform(step);
    const char* user = step.as_nobody ? " as nobody" : "";
    const bool newer = step.newer && kernel && *kernel >= step.newer->first;
    const Answer& expected = newer ? step.newer->second : step.answer;
    if (step.write) {
      EXPECT_EQ(found.error, expected.error)
          << "step " << i << user << ": write \"" << *step.write << "\" to " << step.path;
    } else {
      EXPECT_EQ(found.contents, expected.contents)
          << "step " << i << user << ": read " << step.path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SysfsRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
