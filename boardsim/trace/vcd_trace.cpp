// SPDX-License-Identifier: MIT
#include "boardsim/trace/vcd_trace.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "boardsim/client/input_names.h"
#include "cli/tool_diagnostics.h"

namespace boardsim {
namespace {

// The board's own input-driver modules, loaded and unloaded by the factory test; any other
// module (the emulated board's device module among them) is not the board's.
constexpr std::string_view kBoardModules[] = {"rotary_encoder_device", "rotary_encoder",
                                              "gpio_keys"};

// An absent field reads as 0, and so does text that does not start with a number or overflows 64
// bits, because from_chars then leaves `number` untouched. Digits followed by other text still
// count: "12ab" gives 12.
std::int64_t number_of(const state::Change& change, std::string_view key) {
  const auto text = change.field(key);
  if (!text) return 0;
  std::int64_t number = 0;
  std::from_chars(text->data(), text->data() + text->size(), number);
  return number;
}

std::string bit(bool one) { return one ? "1" : "0"; }

// VCD identifier codes: printable ASCII from '!' to '~', in as many characters as it takes.
std::string identifier(std::size_t index) {
  // The digits are base 94 with the lowest first, and the decrement in the loop condition makes
  // every code length start afresh, so no two indexes share a code: 0 gives "!", 93 gives "~", 94
  // gives "!!" and 95 gives "\"!".
  std::string code;
  do {
    code += static_cast<char>('!' + index % 94);
    index /= 94;
  } while (index-- != 0);
  return code;
}

}  // namespace

VcdTrace::VcdTrace() {
  // The empty scope sorts before every other key, so vcd() declares the backlight directly under
  // the board module, before it opens a nested scope.
  backlight_ = signal({"", 0, "backlight"}, true, "r0");
  std::uint64_t order = 0;
  // Fills modules_ in the order of kBoardModules; add() relies on both having the same index for
  // the same module.
  for (const std::string_view module : kBoardModules)
    modules_.push_back(signal({"modules", order++, std::string(module)}, false, "0"));
}

// Finds the signal of `key` or creates it. Only the first call for a key decides its kind and
// reset value. The returned index stays valid because signals_ only grows; it serves changes_ and,
// through identifier(), the VCD text.
std::size_t VcdTrace::signal(const SignalKey& key, bool number, std::string_view reset) {
  if (const auto found = by_key_.find(key); found != by_key_.end()) return found->second;
  signals_.push_back({key, number, std::string(reset), std::string(reset)});
  by_key_.emplace(key, signals_.size() - 1);
  return signals_.size() - 1;
}

void VcdTrace::set(std::size_t signal, std::string value) {
  Signal& changed = signals_[signal];
  // A value equal to the current one records nothing, so callers may set a signal's whole state on
  // each line and only real transitions reach changes_.
  if (changed.value == value) return;
  changed.value = value;
  changes_.push_back({now_, signal, std::move(value)});
}

void VcdTrace::set_number(std::size_t signal, std::int64_t number) {
  set(signal, "r" + std::to_string(number));
}

void VcdTrace::add_gpio(const state::Change& change) {
  const auto line = static_cast<std::uint64_t>(number_of(change, "line"));
  const std::string name = "gpio" + std::to_string(line);
  const std::size_t value = signal({"gpio", 2 * line, name + "_value"}, false, "x");
  const std::size_t output = signal({"gpio", 2 * line + 1, name + "_output"}, false, "x");
  const bool exported = change.field("exported") == "1";
  set(value, exported ? bit(change.field("value") == "1") : "x");
  set(output, exported ? bit(change.field("direction") == "out") : "x");
}

void VcdTrace::add_pwm(const state::Change& change) {
  const auto channel = static_cast<std::uint64_t>(number_of(change, "channel"));
  const std::string name = "pwm" + std::to_string(channel);
  const std::uint64_t order = 5 * channel;
  const std::size_t exported = signal({"pwm", order, name + "_exported"}, false, "0");
  const std::size_t enable = signal({"pwm", order + 1, name + "_enable"}, false, "x");
  const std::size_t inversed = signal({"pwm", order + 2, name + "_inversed"}, false, "x");
  const std::size_t period = signal({"pwm", order + 3, name + "_period"}, true, "r0");
  const std::size_t duty = signal({"pwm", order + 4, name + "_duty_cycle"}, true, "r0");
  // The attributes of an unexported channel are not taken from the line: the wires become unknown,
  // and the reals go to 0.
  if (change.field("exported") != "1") {
    set(exported, "0");
    set(enable, "x");
    set(inversed, "x");
    set(period, "r0");
    set(duty, "r0");
    return;
  }
  set(exported, "1");
  set(enable, bit(change.field("enable") == "1"));
  set(inversed, bit(change.field("polarity") == "inversed"));
  set_number(period, number_of(change, "period"));
  set_number(duty, number_of(change, "duty_cycle"));
}

// What a device was given, as its readers see it once the input core has filtered it: a key
// down (1, or 2 for its auto-repeat) or up, the sum of an axis' steps.
void VcdTrace::add_input(const state::Change& change) {
  // Only a write whose result is "0" counts; a failed one, or one without a result, leaves the
  // trace as it was.
  if (change.field("result") != "0") return;
  const std::string device = change.field("device").value_or("");
  const auto type = static_cast<unsigned>(number_of(change, "type"));
  const auto code = static_cast<unsigned>(number_of(change, "code"));
  const std::int64_t value = number_of(change, "value");
  if (type != EV_KEY && type != EV_REL) return;
  const auto named = input_name(kCodeNames, type, code);
  const std::string code_name =
      named ? std::string(*named) : (type == EV_KEY ? "KEY_" : "REL_") + std::to_string(code);
  // The device is the scope, and type then code give the order, so a device's keys come before its
  // axes: EV_KEY (1) with code 28 sorts at 65564.
  const SignalKey key{device, std::uint64_t{type} << 16 | code, device + "_" + code_name};
  if (type == EV_KEY) {
    set(signal(key, false, "0"), bit(value != 0));
    return;
  }
  const std::size_t axis = signal(key, true, "r0");
  // The running position is kept only as the signal's text, so it is parsed back from behind the
  // "r": "r3" with a step of -1 becomes "r2".
  set_number(axis, std::strtoll(signals_[axis].value.c_str() + 1, nullptr, 10) + value);
}

void VcdTrace::reset_all() {
  // Signals of input devices are passed over, so a key's level and an axis' sum carry on across a
  // reset.
  for (std::size_t i = 0; i < signals_.size(); ++i) {
    const std::string& scope = signals_[i].key.scope;
    if (scope == "gpio" || scope == "pwm" || scope == "modules" || i == backlight_)
      set(i, signals_[i].reset);
  }
}

void VcdTrace::add(const state::Change& change) {
  // The first change of any kind, even one that sets no signal, fixes the origin.
  if (!started_) {
    started_ = true;
    origin_ = change.micros;
  }
  // Must precede the handlers, since set() stamps changes with now_. A time before the origin
  // becomes 0 instead of wrapping round to a huge unsigned number.
  now_ = change.micros > origin_ ? change.micros - origin_ : 0;
  if (change.kind == "gpio") {
    add_gpio(change);
  } else if (change.kind == "pwm") {
    add_pwm(change);
  } else if (change.kind == "backlight") {
    set_number(backlight_, number_of(change, "level"));
  } else if (change.kind == "module") {
    const std::string name = change.field("name").value_or("");
    for (std::size_t i = 0; i < std::size(kBoardModules); ++i)
      if (kBoardModules[i] == name) set(modules_[i], bit(change.field("loaded") == "1"));
  } else if (change.kind == "input-write") {
    add_input(change);
  } else if (change.kind == "reset") {
    reset_all();
  }
}

void VcdTrace::add_lines(std::string_view lines) {
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    // Lines that do not parse are skipped. Without a final line feed `end` is npos, and substr
    // then takes the whole rest as the last line.
    if (const auto change = state::parse_change_line(lines.substr(0, end))) add(*change);
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
}

std::string VcdTrace::vcd(std::string_view version) const {
  std::string out = "$version\n  boardkit " + std::string(version) + "\n$end\n";
  out += "$comment\n  the board's change stream; #0 is the board's start\n$end\n";
  out += "$timescale 1 us $end\n$scope module board $end\n";
  std::string scope;
  // The map's order keeps each scope's signals adjacent, so each scope is opened and closed once.
  for (const auto& [key, index] : by_key_) {
    if (key.scope != scope) {
      if (!scope.empty()) out += "$upscope $end\n";
      scope = key.scope;
      out += "$scope module " + scope + " $end\n";
    }
    const Signal& signal = signals_[index];
    out += std::string(signal.number ? "$var real 64 " : "$var wire 1 ") + identifier(index) + " " +
           key.name + " $end\n";
  }
  if (!scope.empty()) out += "$upscope $end\n";
  out += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  const auto value_change = [](const Signal& signal, std::string_view value, std::size_t index) {
    // VCD wants a space between a real and its identifier but none after a wire's bit: "r40 !"
    // against "1!".
    return std::string(value) + (signal.number ? " " : "") + identifier(index) + "\n";
  };
  // Dumps reset values, not current ones: changes_ holds every later step, and a signal first seen
  // late in the stream still has a value from #0.
  for (const auto& [key, index] : by_key_)
    out += value_change(signals_[index], signals_[index].reset, index);
  out += "$end\n";
  std::uint64_t time = 0;
  for (const ValueChange& change : changes_) {
    // Changes of the same microsecond share one time mark, and those at 0 fall under the #0
    // already written.
    if (change.micros != time) out += "#" + std::to_string(change.micros) + "\n";
    time = change.micros;
    out += value_change(signals_[change.signal], change.value, change.signal);
  }
  // The trace lasts until the stream's last line, one microsecond past its last change, so
  // that a viewer shows the last level held.
  out += "#" + std::to_string(std::max(now_, time) + 1) + "\n";
  return out;
}

}  // namespace boardsim

namespace boardsim {

int write_vcd_file(int fd, const VcdTrace& trace) {
  const std::string text = trace.vcd(kit::cli::kKitVersion);
  // EINVAL is let through here and at fsync, as Linux gives it for descriptors that cannot be
  // truncated or synced, such as /dev/null.
  if (::ftruncate(fd, 0) != 0 && errno != EINVAL) return errno;
  for (std::size_t done = 0; done < text.size();) {
    // The explicit offset makes the descriptor's own position irrelevant, and a short write
    // resumes at `done`.
    const ssize_t n =
        ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<std::size_t>(n);
  }
  return ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
}

}  // namespace boardsim
