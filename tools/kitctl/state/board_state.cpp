// SPDX-License-Identifier: MIT
#include "tools/kitctl/state/board_state.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "tools/kitctl/doctor/bounded_call.h"
#include "tools/kitctl/doctor/check.h"
#include "tools/kitctl/escaped_text.h"

namespace kitctl::state {
namespace {

// Whether `path` is a directory: false when it does not exist, nothing (and an error) when
// that cannot be told.
std::optional<bool> directory_exists(const std::string& path, std::vector<std::string>& errors) {
  struct stat st {};
  // stat_path hands back an errno value, 0 on success. ENOENT leaves before any error is recorded:
  // a missing directory is an answer here, and the caller decides whether it deserves a message.
  if (const int error = doctor::stat_path(path, st); error != 0) {
    if (error == ENOENT) return false;
    errors.push_back("cannot read " + path + ": " + doctor::error_text(error));
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) {
    errors.push_back(path + " is not a directory");
    return std::nullopt;
  }
  return true;
}

// The first line of an attribute, without its line feed.
std::optional<std::string> read_attribute(const std::string& path,
                                          std::vector<std::string>& errors) {
  int error = 0;
  auto content = doctor::read_text_file(path, &error);
  if (!content) {
    errors.push_back("cannot read " + path + ": " + doctor::error_text(error));
    return std::nullopt;
  }
  // Only the text up to the first line feed is kept: "1000\n" gives "1000". An empty file gives an
  // empty string, not nothing, so callers must still check what they got.
  if (const auto end = content->find('\n'); end != std::string::npos) content->resize(end);
  return content;
}

// When the read itself fails, read_attribute has already recorded why, so nothing is added here; a
// second message would report one fault twice.
std::optional<long long> read_number(const std::string& path, std::vector<std::string>& errors) {
  const auto text = read_attribute(path, errors);
  if (!text) return std::nullopt;
  long long value = 0;
  const char* end = text->data() + text->size();
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  // The whole line must be the number. from_chars stops at the first character that does not fit,
  // so "12 ns" yields 12 with `stop` at the blank and is refused; a leading '+' or blank and a
  // value too large for long long fail through `error`. "-5" passes.
  if (text->empty() || error != std::errc() || stop != end) {
    errors.push_back(path + " holds '" + table_text(*text) + "', not a decimal number");
    return std::nullopt;
  }
  return value;
}

std::optional<bool> read_switch(const std::string& path, std::vector<std::string>& errors) {
  const auto value = read_number(path, errors);
  if (!value) return std::nullopt;
  if (*value != 0 && *value != 1) {
    errors.push_back(path + " holds " + std::to_string(*value) + ", not 0 or 1");
    return std::nullopt;
  }
  return *value == 1;
}

// The optional members start empty, and each early return hands them back that way. An attribute
// that fails later empties only its own member; the remaining ones are still read.
PwmState read_pwm(unsigned channel, std::vector<std::string>& errors) {
  PwmState pwm{channel, {}, {}, {}, {}, {}};
  const std::string chip = doctor::kPwmChip;
  const auto chip_exists = directory_exists(chip, errors);
  // Nothing means directory_exists has recorded the error; false means it has not, so the message
  // is added below.
  if (!chip_exists) return pwm;
  if (!*chip_exists) {
    errors.push_back(chip + " does not exist");
    return pwm;
  }
  const std::string dir = chip + "/pwm" + std::to_string(channel);
  pwm.exported = directory_exists(dir, errors);
  // True only for a known true: both "not exported" and "cannot tell" stop here. An unexported
  // channel adds no error.
  if (pwm.exported != true) return pwm;
  pwm.period = read_number(dir + "/period", errors);
  pwm.duty_cycle = read_number(dir + "/duty_cycle", errors);
  pwm.polarity = read_attribute(dir + "/polarity", errors);
  pwm.enabled = read_switch(dir + "/enable", errors);
  return pwm;
}

// The factory library's number, 1 to 7, of the output line that is `gpio`.
std::optional<int> output_line(const doctor::Board& board, int gpio) {
  // The position in output_lines plus one: a line found at index 2 is output 3.
  const auto found = std::ranges::find(board.output_lines, gpio);
  if (found == board.output_lines.end()) return std::nullopt;
  return static_cast<int>(found - board.output_lines.begin()) + 1;
}

// Gives one entry for every number in the board's range, even when nothing could be read, so the
// printed list keeps its length.
std::vector<GpioLineState> read_gpio_lines(const doctor::Board& board,
                                           std::vector<std::string>& errors) {
  std::vector<GpioLineState> lines;
  const std::string gpio_class = doctor::kGpioClass;
  // Three states: true, false and unknown. Both failures below reset it to unknown, because the
  // loop tests whether it holds a value, not which one. Left at false, it would let the loop run
  // its lookups and show every line as unexported.
  auto class_exists = directory_exists(gpio_class, errors);
  if (class_exists == false) {
    errors.push_back(gpio_class + " does not exist");
    class_exists.reset();
  } else if (class_exists == true && !doctor::exists(gpio_class + "/export") &&
             doctor::per_chip_gpio_export()) {
    // Without the global numbers no line can be looked up by them: unknown, not unexported.
    errors.push_back(gpio_class + "/export does not exist: " + doctor::kNoGlobalGpioNumbers +
                     "; lines are not shown by number");
    class_exists.reset();
  }
  for (int line = board.first_gpio_line; line <= board.last_gpio_line; ++line) {
    GpioLineState state{line, output_line(board, line), {}, {}, {}};
    if (class_exists) {
      const std::string dir = gpio_class + "/gpio" + std::to_string(line);
      // A missing gpioN directory gives false without an error: the line is simply not exported.
      state.exported = directory_exists(dir, errors);
      if (state.exported == true) {
        state.direction = read_attribute(dir + "/direction", errors);
        state.value = read_number(dir + "/value", errors);
      }
    }
    lines.push_back(std::move(state));
  }
  return lines;
}

// The kernel shows each module it holds as /sys/module/NAME with an initstate ("live", or
// "coming" and "going" on the way in and out); a driver built in has no initstate there.
std::vector<ModuleState> read_modules(std::vector<std::string>& errors) {
  const std::string sys_module = "/sys/module";
  auto listed = directory_exists(sys_module, errors);
  if (listed == false) {
    errors.push_back(sys_module + " does not exist");
    listed.reset();
  }
  std::vector<ModuleState> modules;
  for (const char* file : doctor::kModuleFiles) {
    const std::string name = doctor::name_from_path(file);
    // The entry goes in before the lookup, with `loaded` empty, so a module whose state cannot be
    // told is still listed.
    modules.push_back({name, file, {}});
    if (!listed) continue;
    const std::string initstate = sys_module + "/" + name + "/initstate";
    struct stat st {};
    const int error = doctor::stat_path(initstate, st);
    // Only the presence of initstate counts; its content is not read, so a module still "coming"
    // shows as loaded.
    if (error == 0)
      modules.back().loaded = true;
    else if (error == ENOENT)
      modules.back().loaded = false;
    else
      errors.push_back("cannot read " + initstate + ": " + doctor::error_text(error));
  }
  return modules;
}

}  // namespace

// The readers share one error list, so its messages follow the call order: PWM, backlight, GPIO
// lines, modules. No failure stops the later readers.
BoardState read_board_state(const doctor::Board& board) {
  BoardState state;
  state.board = board.name;
  state.pwm = read_pwm(board.pwm_channel, state.errors);
  state.has_backlight = board.has_backlight;
  // Without a backlight the value stays empty and no error is added; has_backlight tells the
  // printers to leave that part out.
  if (board.has_backlight) state.backlight = read_number(doctor::kBacklight, state.errors);
  state.gpio_lines = read_gpio_lines(board, state.errors);
  state.modules = read_modules(state.errors);
  return state;
}

}  // namespace kitctl::state
