// SPDX-License-Identifier: MIT
#include "factory/tests/expected_sessions.h"

namespace factory_test {
namespace {

const std::vector<std::string> all_modules = {"/etc/rotary_encoder_device.ko",
                                              "/etc/rotary_encoder.ko", "/etc/gpio_keys.ko"};

std::vector<FileState> waveform(const std::string& dir, const char* period, const char* duty,
                                const char* enable) {
  return {{dir + "/period", period}, {dir + "/duty_cycle", duty}, {dir + "/enable", enable}};
}

std::vector<SessionStep> tarnel_pwm_steps() {
  const std::string d = "/sys/class/pwm/pwmchip0/pwm1";
  return {
      {"pwmInit",
       {},
       {"echo 1 > /sys/class/pwm/pwmchip0/export",
        "echo 300000 > /sys/class/pwm/pwmchip0/pwm1/period",
        "echo 120000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle",
        "echo normal > /sys/class/pwm/pwmchip0/pwm1/polarity",
        "echo 0 > /sys/class/pwm/pwmchip0/pwm1/enable"},
       "c-pwm:init\n",
       {{d + "/period", "300000\n"},
        {d + "/duty_cycle", "120000\n"},
        {d + "/polarity", "normal\n"},
        {d + "/enable", "0\n"}},
       {}},
      {"pwmLv1",
       {},
       {"echo 300000 > /sys/class/pwm/pwmchip0/pwm1/period",
        "echo 120000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"},
       "c-pwm:lv1 on\n",
       waveform(d, "300000\n", "120000\n", "0\n"),
       {}},
      {"pwmLv2",
       {},
       {"echo 300000 > /sys/class/pwm/pwmchip0/pwm1/period",
        "echo 90000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"},
       "c-pwm:lv2 on\n",
       waveform(d, "300000\n", "90000\n", "0\n"),
       {}},
      {"pwmLv3",
       {},
       {"echo 1 > /sys/class/pwm/pwmchip0/export",
        "echo 400000 > /sys/class/pwm/pwmchip0/pwm1/period",
        "echo 160000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"},
       "c-pwm:lv3 on\n",
       waveform(d, "400000\n", "160000\n", "0\n"),
       {},
       {"/sys/class/pwm/pwmchip0/export"}},
      {"pwmLv4",
       {},
       {"echo 1 > /sys/class/pwm/pwmchip0/export",
        "echo 400000 > /sys/class/pwm/pwmchip0/pwm1/period",
        "echo 120000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"},
       "c-pwm:lv4 on\n",
       waveform(d, "400000\n", "120000\n", "0\n"),
       {},
       {"/sys/class/pwm/pwmchip0/export"}},
      {"pwmLv5",
       {},
       {"echo 1 > /sys/class/pwm/pwmchip0/export",
        "echo 500000 > /sys/class/pwm/pwmchip0/pwm1/period",
        "echo 200000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"},
       "c-pwm:lv5 on\n",
       waveform(d, "500000\n", "200000\n", "0\n"),
       {},
       {"/sys/class/pwm/pwmchip0/export"}},
      {"pwmLv6",
       {},
       {"echo 1 > /sys/class/pwm/pwmchip0/export",
        "echo 500000 > /sys/class/pwm/pwmchip0/pwm1/period",
        "echo 150000 > /sys/class/pwm/pwmchip0/pwm1/duty_cycle"},
       "c-pwm:lv6 on\n",
       waveform(d, "500000\n", "150000\n", "0\n"),
       {},
       {"/sys/class/pwm/pwmchip0/export"}},
      {"pwmOn",
       {},
       {"echo 1 > /sys/class/pwm/pwmchip0/pwm1/enable"},
       "",
       waveform(d, "500000\n", "150000\n", "1\n"),
       {}},
      {"pwmOff",
       {},
       {"echo 0 > /sys/class/pwm/pwmchip0/pwm1/enable"},
       "c-pwm:off\n",
       waveform(d, "500000\n", "150000\n", "0\n"),
       {}},
  };
}

std::vector<SessionStep> vosken_pwm_steps() {
  const std::string d = "/sys/class/pwm/pwmchip0/pwm3";
  return {
      {"pwmInit",
       {},
       {"echo 3 > /sys/class/pwm/pwmchip0/export",
        "echo 300000 > /sys/class/pwm/pwmchip0/pwm3/period",
        "echo 120000 > /sys/class/pwm/pwmchip0/pwm3/duty_cycle",
        "echo normal > /sys/class/pwm/pwmchip0/pwm3/polarity",
        "echo 0 > /sys/class/pwm/pwmchip0/pwm3/enable"},
       "c-pwm:init\n",
       {{d + "/period", "300000\n"},
        {d + "/duty_cycle", "120000\n"},
        {d + "/polarity", "normal\n"},
        {d + "/enable", "0\n"}},
       {}},
      {"pwmLv1",
       {},
       {"echo 434782 > /sys/class/pwm/pwmchip0/pwm3/period",
        "echo 217391 > /sys/class/pwm/pwmchip0/pwm3/duty_cycle"},
       "c-pwm:lv1 on\n",
       waveform(d, "434782\n", "217391\n", "0\n"),
       {}},
      {"pwmLv2",
       {},
       {"echo 300000 > /sys/class/pwm/pwmchip0/pwm3/period",
        "echo 90000 > /sys/class/pwm/pwmchip0/pwm3/duty_cycle"},
       "c-pwm:lv2 on\n",
       waveform(d, "300000\n", "90000\n", "0\n"),
       {}},
      {"pwmLv3",
       {},
       {"echo 3 > /sys/class/pwm/pwmchip0/export",
        "echo 400000 > /sys/class/pwm/pwmchip0/pwm3/period",
        "echo 160000 > /sys/class/pwm/pwmchip0/pwm3/duty_cycle"},
       "c-pwm:lv3 on\n",
       waveform(d, "400000\n", "160000\n", "0\n"),
       {},
       {"/sys/class/pwm/pwmchip0/export"}},
      {"pwmLv4",
       {},
       {"echo 3 > /sys/class/pwm/pwmchip0/export",
        "echo 400000 > /sys/class/pwm/pwmchip0/pwm3/period",
        "echo 120000 > /sys/class/pwm/pwmchip0/pwm3/duty_cycle"},
       "c-pwm:lv4 on\n",
       waveform(d, "400000\n", "120000\n", "0\n"),
       {},
       {"/sys/class/pwm/pwmchip0/export"}},
      {"pwmLv5",
       {},
       {"echo 3 > /sys/class/pwm/pwmchip0/export",
        "echo 500000 > /sys/class/pwm/pwmchip0/pwm3/period",
        "echo 200000 > /sys/class/pwm/pwmchip0/pwm3/duty_cycle"},
       "c-pwm:lv5 on\n",
       waveform(d, "500000\n", "200000\n", "0\n"),
       {},
       {"/sys/class/pwm/pwmchip0/export"}},
      {"pwmLv6",
       {},
       {"echo 3 > /sys/class/pwm/pwmchip0/export",
        "echo 500000 > /sys/class/pwm/pwmchip0/pwm3/period",
        "echo 150000 > /sys/class/pwm/pwmchip0/pwm3/duty_cycle"},
       "c-pwm:lv6 on\n",
       waveform(d, "500000\n", "150000\n", "0\n"),
       {},
       {"/sys/class/pwm/pwmchip0/export"}},
      {"pwmOn",
       {},
       {"echo 1 > /sys/class/pwm/pwmchip0/pwm3/enable"},
       "",
       waveform(d, "500000\n", "150000\n", "1\n"),
       {}},
      {"pwmOff",
       {},
       {"echo 0 > /sys/class/pwm/pwmchip0/pwm3/enable"},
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
  static const BoardLibrary library{
      "tarnel_factory",           TARNEL_FACTORY_LIBRARY, "1", "/sys/class/pwm/pwmchip0/pwm1", "3",
      session(tarnel_pwm_steps())};
  return library;
}

const BoardLibrary& vosken_factory() {
  static const BoardLibrary library{
      "vosken_factory",           VOSKEN_FACTORY_LIBRARY, "3", "/sys/class/pwm/pwmchip0/pwm3", "1",
      session(vosken_pwm_steps())};
  return library;
}

}  // namespace factory_test
