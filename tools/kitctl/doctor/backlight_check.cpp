// SPDX-License-Identifier: MIT
#include <fcntl.h>

#include <string>

#include "tools/kitctl/doctor/bounded_call.h"
#include "tools/kitctl/doctor/check.h"

namespace kitctl::doctor {
namespace {

// The kit's seven backlight levels write 0 to 210.
constexpr long long kLowestLevel = 0;
constexpr long long kHighestLevel = 210;

}  // namespace

// Adds exactly one entry to `report` per call. The steps go from cheap to specific (the path
// exists, it opens both ways, it holds a number, the number is in range), and each failure returns
// at once, so a later step can rely on the earlier ones.
void check_backlight(Report& report) {
  const std::string path = kBacklight;
  struct stat st {};
  // Only the returned error number matters here; `st` is filled because the call needs it and is
  // not looked at afterwards.
  if (const int error = stat_path(path, st); error != 0) {
    report.push_back({"backlight", Status::kFail, absence(path, error),
                      "load the display driver that offers the lcdbl attribute"});
    return;
  }
  // Opening for reading and writing is refused by sysfs when the attribute lacks either
  // handler, root or not; nothing is written.
  if (const int error = open_error(path, O_RDWR | O_NONBLOCK); error != 0) {
    report.push_back({"backlight", Status::kFail,
                      path + " cannot be opened for reading and writing: " + error_text(error),
                      "run as a user who may write it (root), or check the display driver"});
    return;
  }
  // Must start at 0: if it is still 0 when no value comes back, the message blames the content,
  // not the read.
  int error = 0;
  // The test below asks whether a number was read, not what it is, so a level of 0 goes on to the
  // range check.
  const auto value = read_decimal_file(path, &error);
  if (!value) {
    report.push_back({"backlight", Status::kFail,
                      error != 0 ? path + " cannot be read: " + error_text(error)
                                 : path + " does not hold a decimal value",
                      "check the display driver: lcdbl should read back as a number"});
    return;
  }
  const std::string range = std::to_string(kLowestLevel) + " to " + std::to_string(kHighestLevel);
  // Both ends count as valid: 0 and 210 pass, -1 and 211 warn.
  if (*value < kLowestLevel || *value > kHighestLevel) {
    report.push_back({"backlight", Status::kWarn,
                      "lcdbl holds " + std::to_string(*value) + ", outside the levels' " + range,
                      "set a level (kitctl tarnel backlightLv3) and check that it reads back"});
    return;
  }
  report.push_back({"backlight", Status::kOk,
                    "lcdbl holds " + std::to_string(*value) + " (levels " + range + ")", ""});
}

}  // namespace kitctl::doctor
