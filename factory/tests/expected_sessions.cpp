// SPDX-License-Identifier: MIT
#include "factory/tests/expected_sessions.h"

namespace factory_test {
namespace {

const std::vector<std::string> all_modules = {"/etc/rotary_encoder_device.ko",
                                              "/etc/rotary_encoder.ko", "/etc/gpio_keys.ko"};

std::vector<FileState> waveform(const std::string& dir, const std::string& period,
                                const std::string& duty, const std::string& enable) {
  return {{dir + "/period", period}, {dir + "/duty_cycle", duty}, {dir + "/enable", enable}};
}

// What sets one board's PWM session apart from the other's: its channel and its level 1.
// Written here by hand, not taken from the board table the libraries are built from.
struct PwmDifferences {
  std::string channel;
  std::string level1_period;
  std::string level1_duty;
};

std::vector<SessionStep> pwm_steps(const PwmDifferences& board) {
  const std::string chip = "/sys/class/pwm/pwmchip0";
  const std::string d = chip + "/pwm" + board.channel;
  const std::string export_channel = "echo " + board.channel + " > " + chip + "/export";
  const auto echo = [](const std::string& value, const std::string& path) {
    return "echo " + value + " > " + path;
  };
  const auto level = [&](const char* operation, const std::string& period, const std::string& duty,
                         const char* progress, bool exports) {
    SessionStep step{operation,
                     {},
                     {echo(period, d + "/period"), echo(duty, d + "/duty_cycle")},
                     progress,
                     waveform(d, period + "\n", duty + "\n", "0\n"),
                     {}};
    if (exports) {
      step.lines.insert(step.lines.begin(), export_channel);
      step.refused_writes = {chip + "/export"};
    }
    return step;
  };
  return {
      {"pwmInit",
       {},
       {export_channel, echo("300000", d + "/period"), echo("120000", d + "/duty_cycle"),
        echo("normal", d + "/polarity"), echo("0", d + "/enable")},
       "c-pwm:init\n",
       {{d + "/period", "300000\n"},
        {d + "/duty_cycle", "120000\n"},
        {d + "/polarity", "normal\n"},
        {d + "/enable", "0\n"}},
       {}},
      level("pwmLv1", board.level1_period, board.level1_duty, "c-pwm:lv1 on\n", false),
      level("pwmLv2", "300000", "90000", "c-pwm:lv2 on\n", false),
      level("pwmLv3", "400000", "160000", "c-pwm:lv3 on\n", true),
      level("pwmLv4", "400000", "120000", "c-pwm:lv4 on\n", true),
      level("pwmLv5", "500000", "200000", "c-pwm:lv5 on\n", true),
      level("pwmLv6", "500000", "150000", "c-pwm:lv6 on\n", true),
      {"pwmOn", {}, {echo("1", d + "/enable")}, "", waveform(d, "500000\n", "150000\n", "1\n"), {}},
      {"pwmOff",
       {},
       {echo("0", d + "/enable")},
       "c-pwm:off\n",
       waveform(d, "500000\n", "150000\n", "0\n"),
       {}},
  };
}

// The GPIO and module operations are the same in both libraries.
std::vector<SessionStep> gpio_and_module_steps() {
  std::vector<SessionStep> steps = {
      {"gpioInit",
       {},
       {"echo 132 > /sys/class/gpio/export",
        "echo out > /sys/class/gpio/gpio132/direction",
        "echo 0 > /sys/class/gpio/gpio132/value",
        "echo 133 > /sys/class/gpio/export",
        "echo out > /sys/class/gpio/gpio133/direction",
        "echo 0 > /sys/class/gpio/gpio133/value",
        "echo 135 > /sys/class/gpio/export",
        "echo out > /sys/class/gpio/gpio135/direction",
        "echo 0 > /sys/class/gpio/gpio135/value",
        "echo 136 > /sys/class/gpio/export",
        "echo out > /sys/class/gpio/gpio136/direction",
        "echo 0 > /sys/class/gpio/gpio136/value",
        "echo 137 > /sys/class/gpio/export",
        "echo out > /sys/class/gpio/gpio137/direction",
        "echo 0 > /sys/class/gpio/gpio137/value",
        "echo 138 > /sys/class/gpio/export",
        "echo out > /sys/class/gpio/gpio138/direction",
        "echo 0 > /sys/class/gpio/gpio138/value",
        "echo 139 > /sys/class/gpio/export",
        "echo out > /sys/class/gpio/gpio139/direction",
        "echo 0 > /sys/class/gpio/gpio139/value"},
       "",
       {},
       {}},
  };
  SessionStep& init = steps.front();
  for (const char* gpio : {"132", "133", "135", "136", "137", "138", "139"}) {
    const std::string dir = std::string("/sys/class/gpio/gpio") + gpio;
    init.files_after.push_back({dir + "/direction", "out\n"});
    init.files_after.push_back({dir + "/value", "0\n"});
  }

  // The ignored byte takes a different value on every call, 0 for On and 1 for Off among them.
  const struct {
    const char* on;
    const char* off;
    const char* gpio;
    std::uint8_t on_argument;
    std::uint8_t off_argument;
  } switching[] = {
      {"gpio1On", "gpio1Off", "132", 0, 1},       {"gpio2On", "gpio2Off", "133", 1, 0},
      {"gpio3On", "gpio3Off", "135", 0x7f, 0x80}, {"gpio4On", "gpio4Off", "136", 0x80, 0x7f},
      {"gpio5On", "gpio5Off", "137", 0xff, 0xff}, {"gpio6On", "gpio6Off", "138", 2, 0},
      {"gpio7On", "gpio7Off", "139", 0, 0xfe},
  };
  for (const auto& line : switching) {
    const std::string value = std::string("/sys/class/gpio/gpio") + line.gpio + "/value";
    steps.push_back(
        {line.on, line.on_argument, {std::string("echo 1 > ") + value}, "", {{value, "1\n"}}, {}});
  }
  for (const auto& line : switching) {
    const std::string value = std::string("/sys/class/gpio/gpio") + line.gpio + "/value";
    steps.push_back({line.off,
                     line.off_argument,
                     {std::string("echo 0 > ") + value},
                     "",
                     {{value, "0\n"}},
                     {}});
  }

  steps.push_back({"gpioUnexport",
                   {},
                   {"echo 132 > /sys/class/gpio/unexport", "echo 133 > /sys/class/gpio/unexport",
                    "echo 135 > /sys/class/gpio/unexport", "echo 136 > /sys/class/gpio/unexport",
                    "echo 137 > /sys/class/gpio/unexport", "echo 138 > /sys/class/gpio/unexport",
                    "echo 139 > /sys/class/gpio/unexport"},
                   "",
                   {{"/sys/class/gpio/gpio132/value", std::nullopt},
                    {"/sys/class/gpio/gpio133/value", std::nullopt},
                    {"/sys/class/gpio/gpio135/value", std::nullopt},
                    {"/sys/class/gpio/gpio136/value", std::nullopt},
                    {"/sys/class/gpio/gpio137/value", std::nullopt},
                    {"/sys/class/gpio/gpio138/value", std::nullopt},
                    {"/sys/class/gpio/gpio139/value", std::nullopt}},
                   {}});
  steps.push_back({"insModEncoder",
                   {},
                   {"insmod /etc/rotary_encoder_device.ko ", "insmod /etc/rotary_encoder.ko",
                    "insmod /etc/gpio_keys.ko"},
                   "",
                   {},
                   all_modules});
  steps.push_back({"rmModEncoder",
                   {},
                   {"rmmod /etc/gpio_keys.ko", "rmmod /etc/rotary_encoder.ko",
                    "rmmod /etc/rotary_encoder_device.ko "},
                   "",
                   {},
                   {}});
  return steps;
}

std::vector<SessionStep> session(std::vector<SessionStep> pwm_steps) {
  for (SessionStep& step : gpio_and_module_steps()) pwm_steps.push_back(std::move(step));
  return pwm_steps;
}

}  // namespace

const BoardLibrary& tarnel_factory() {
  static const BoardLibrary library{"tarnel_factory",
                                    TARNEL_FACTORY_LIBRARY,
                                    "1",
                                    "/sys/class/pwm/pwmchip0/pwm1",
                                    "3",
                                    session(pwm_steps({"1", "300000", "120000"}))};
  return library;
}

const BoardLibrary& vosken_factory() {
  static const BoardLibrary library{"vosken_factory",
                                    VOSKEN_FACTORY_LIBRARY,
                                    "3",
                                    "/sys/class/pwm/pwmchip0/pwm3",
                                    "1",
                                    session(pwm_steps({"3", "434782", "217391"}))};
  return library;
}

}  // namespace factory_test
