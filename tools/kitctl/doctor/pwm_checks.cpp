// SPDX-License-Identifier: MIT
#include <cerrno>
#include <string>

#include "tools/kitctl/doctor/bounded_call.h"

#include "tools/kitctl/doctor/check.h"

namespace kitctl::doctor {
// Checks that the board's PWM chip exists, that it has the channel the board uses and that this
// channel is not exported yet. A missing chip ends the function after one result, as the other two
// questions are put to paths below it. Otherwise three results are added, and a bad channel count
// does not stop the export check.
void check_pwm(const Board& board, Report& report) {
  const std::string chip = kPwmChip;
  const std::string channel = std::to_string(board.pwm_channel);
  if (const int error = directory_error(chip); error != 0) {
    report.push_back({"pwm.chip", Status::kFail, absence(chip, error),
                      "enable the board's PWM controller (device tree, PWM driver)"});
    return;
  }
  report.push_back({"pwm.chip", Status::kOk, chip + " exists", ""});

  int error = 0;
  // Channels count from 0, so npwm has to exceed the channel number: npwm 2 covers channels 0 and
  // 1, and a board that needs channel 2 fails.
  const auto npwm = read_decimal_file(chip + "/npwm", &error);
  if (!npwm) {
    report.push_back(
        {"pwm.channel", Status::kFail,
         chip + "/npwm cannot be read as a number" + (error != 0 ? ": " + error_text(error) : ""),
         "check the PWM driver: every PWM chip reports npwm"});
  } else if (*npwm <= board.pwm_channel) {
    report.push_back({"pwm.channel", Status::kFail,
                      "npwm is " + std::to_string(*npwm) + ": no channel " + channel,
                      "the " + std::string(board.name) + " needs channel " + channel +
                          " of pwmchip0: check the device tree's PWM controller"});
  } else {
    report.push_back({"pwm.channel", Status::kOk,
                      "npwm " + std::to_string(*npwm) + " covers channel " + channel, ""});
  }

  // Here absence is the good case, since the channel's directory appears on export. ENOENT and
  // ENOTDIR mean not exported, 0 means exported and only warns, and another error leaves the state
  // unknown and fails.
  const int export_error = directory_error(chip + "/pwm" + channel);
  if (export_error != 0 && export_error != ENOENT && export_error != ENOTDIR) {
    report.push_back({"pwm.export", Status::kFail, absence(chip + "/pwm" + channel, export_error),
                      "run kitctl doctor again once the PWM class answers"});
  } else if (export_error == 0) {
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
