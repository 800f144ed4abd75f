// SPDX-License-Identifier: MIT
// The board's sysfs rules as one table of write sequences, run on both boards: boardsim's
// model and a real ARM kernel with the board's module. Each step is a write, checked for the
// errno it fails with (0: accepted), or a read of an attribute, checked for its contents
// (nothing: the attribute does not exist). Both boards pass the same table, so the model
// answers as the kernel does. Where kernels differ, a step says how newer ones answer;
// boardsim keeps the strictest rules, so a sequence it accepts every kernel accepts. A step may
// run as another user: the attributes are root's. A second table does the same for the input
// core: events reported on a device, and the records its reader gets.
#include <fcntl.h>
#include <linux/input.h>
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
  if (!kit::boards::on_kernel_board()) return std::nullopt;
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
  return {0, kit::boards::read_file(step.path)};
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

// ---- input ------------------------------------------------------------------------------------

struct Record {
  std::uint16_t type;
  std::uint16_t code;
  std::int32_t value;
  friend bool operator==(const Record&, const Record&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{" << r.type << " " << r.code << " " << r.value << "}";
  }
};

// An event reported on device 1 (the encoder) or 2 (the keys) through the board client, which
// ends it with a SYN_REPORT unless it is itself of type EV_SYN.
struct Report {
  int device;
  Record event;
};

struct InputCase {
  const char* name;
  int device;  // the device read
  std::vector<Report> reported;
  std::vector<Record> read;
};

constexpr Record kSync{EV_SYN, SYN_REPORT, 0};
constexpr Record kCoreSync{EV_SYN, SYN_REPORT, 1};  // the core's own, closing a full packet
Report key(std::uint16_t code, std::int32_t value) { return {2, {EV_KEY, code, value}}; }
Report step(std::int32_t value) { return {1, {EV_REL, REL_X, value}}; }
Report sync(int device, std::uint16_t code, std::int32_t value = 0) {
  return {device, {EV_SYN, code, value}};
}
std::vector<Report> repeated(Report report, std::size_t count) {
  return std::vector<Report>(count, report);
}
std::vector<Record> packet(std::vector<Record> events, Record end = kSync) {
  events.push_back(end);
  return events;
}

// Every case lets up the keys it pressed.
const std::vector<InputCase> kInputCases = {
    {"KeyStateChangesOnly",
     2,
     {key(KEY_UP, 0), key(KEY_UP, 1), key(KEY_UP, 1), key(KEY_UP, 0), key(KEY_UP, 0)},
     {{EV_KEY, KEY_UP, 1}, kSync, {EV_KEY, KEY_UP, 0}, kSync}},
    {"KeyValuesBeyondPressAndRelease",
     2,
     {key(KEY_LEFT, -3), key(KEY_LEFT, 1), key(KEY_LEFT, 7), key(KEY_LEFT, 0)},
     {{EV_KEY, KEY_LEFT, -3}, kSync, {EV_KEY, KEY_LEFT, 0}, kSync}},
    {"Autorepeat",
     2,
     {key(KEY_RIGHT, 2), key(KEY_RIGHT, 1), key(KEY_RIGHT, 2), key(KEY_RIGHT, 0)},
     {{EV_KEY, KEY_RIGHT, 2},
      kSync,
      {EV_KEY, KEY_RIGHT, 1},
      kSync,
      {EV_KEY, KEY_RIGHT, 2},
      kSync,
      {EV_KEY, KEY_RIGHT, 0},
      kSync}},
    {"KeysAndTypesTheKeysDoNotDeclare",
     2,
     {key(KEY_DOWN, 1),
      key(KEY_DOWN, 0),
      {2, {EV_REL, REL_X, 1}},
      {2, {EV_MSC, MSC_SCAN, 1}},
      {2, {EV_ABS, ABS_X, 1}},
      {2, {EV_KEY, KEY_RESERVED, 1}}},
     {}},
    {"EncoderSteps",
     1,
     {step(0),
      step(1),
      step(-5),
      {1, {EV_REL, REL_Y, 1}},
      {1, {EV_KEY, KEY_UP, 1}},
      {1, {EV_ABS, ABS_X, 1}}},
     {{EV_REL, REL_X, 1}, kSync, {EV_REL, REL_X, -5}, kSync}},
    {"SyncRecords",
     2,
     {sync(2, SYN_REPORT), sync(2, SYN_REPORT, 4), sync(2, SYN_DROPPED), sync(2, SYN_REPORT),
      sync(2, 7), sync(2, SYN_REPORT), sync(2, SYN_MT_REPORT, 5), sync(2, SYN_REPORT, 9),
      sync(2, SYN_CONFIG, 3), sync(2, SYN_REPORT)},
     {{EV_SYN, SYN_MT_REPORT, 5}, {EV_SYN, SYN_REPORT, 9}, {EV_SYN, SYN_CONFIG, 3}, kSync}},
    {"KeysPacketClosedAfterEightEvents", 2, repeated(sync(2, SYN_MT_REPORT), 8),
     packet(std::vector<Record>(8, {EV_SYN, SYN_MT_REPORT, 0}), kCoreSync)},
    {"EncoderPacketClosedAfterNineEvents", 1,
     [] {
       auto reports = repeated(sync(1, SYN_MT_REPORT), 8);
       reports.push_back(sync(1, SYN_REPORT));  // the nine are counted afresh after a packet
       for (const Report& r : repeated(sync(1, SYN_CONFIG), 9)) reports.push_back(r);
       return reports;
     }(),
     [] {
       auto records = packet(std::vector<Record>(8, {EV_SYN, SYN_MT_REPORT, 0}));
       for (const Record& r : packet(std::vector<Record>(9, {EV_SYN, SYN_CONFIG, 0}), kCoreSync))
         records.push_back(r);
       return records;
     }()},
};

// Every record waiting on a reader opened without blocking.
std::vector<Record> read_records(int fd) {
  std::vector<Record> records;
  input_event event{};
  while (::read(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event))
    records.push_back({event.type, event.code, event.value});
  return records;
}

using InputRules = testsupport::BoardTestWithParam<InputCase>;

TEST_P(InputRules, TheReaderGetsWhatTheKernelPasses) {
  const std::string path = "/dev/input/event" + std::to_string(GetParam().device);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << path;
  for (const Report& report : GetParam().reported)
    kit::boards::feed_event(report.device, report.event.type, report.event.code,
                            report.event.value);
  EXPECT_EQ(read_records(fd), GetParam().read) << path;
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Table, InputRules, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
