// SPDX-License-Identifier: MIT
#include <string>

#include "tools/kitctl/doctor/check.h"

namespace kitctl::doctor {
// Checks that the PWM chip exists, that it has the board's channel, and that the channel is still
// free to export. Without the chip directory there is one failure and no more, since the other
// answers are read from below it. The channel and export checks do not depend on each other, so
// both report even when the first fails.
void check_pwm(const Board& board, Report& report) {
  const std::string chip = kPwmChip;
  const std::string channel = std::to_string(board.pwm_channel);
  if (!is_directory(chip)) {
    report.push_back({"pwm.chip", Status::kFail, chip + " does not exist",
                      "enable the board's PWM controller (device tree, PWM driver)"});
    return;
  }
  report.push_back({"pwm.chip", Status::kOk, chip + " exists", ""});

  const auto npwm = read_decimal_file(chip + "/npwm");
  if (!npwm) {
    report.push_back({"pwm.channel", Status::kFail, chip + "/npwm cannot be read as a number",
                      "check the PWM driver: every PWM chip reports npwm"});
  } else if (*npwm <= board.pwm_channel) {
    // Channels count from 0, so npwm must be greater than the channel: npwm 1 offers channel 0
    // alone, and channel 1 needs at least 2.
    report.push_back({"pwm.channel", Status::kFail,
                      "npwm is " + std::to_string(*npwm) + ": no channel " + channel,
                      "the " + std::string(board.name) + " needs channel " + channel +
                          " of pwmchip0: check the device tree's PWM controller"});
  } else {
    report.push_back({"pwm.channel", Status::kOk,
                      "npwm " + std::to_string(*npwm) + " covers channel " + channel, ""});
  }

  // The kernel creates this directory on export, so its presence shows that the channel is taken.
  if (is_directory(chip + "/pwm" + channel)) {
    report.push_back({"pwm.export", Status::kWarn,
                      "channel " + channel + " is already exported (pwm" + channel + " exists)",
                      "if nothing else drives it: echo " + channel + " > " + chip +
                          "/unexport; the kit's export step will otherwise fail (its other "
                          "steps still run)"});
  } else {
    report.push_back({"pwm.export", Status::kOk, "channel " + channel + " is not exported", ""});
  }
}

}  // namespace kitctl::doctor
