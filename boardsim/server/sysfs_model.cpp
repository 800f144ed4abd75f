// SPDX-License-Identifier: MIT
#include "boardsim/server/sysfs_model.h"

#include <cerrno>
#include <span>

#include "boardsim/server/kernel_parse.h"

namespace boardsim {
namespace {

// Models a sysfs tree in memory: paths go in as strings, and attribute reads and writes turn into
// lookups and changes of PWM, GPIO and backlight state. stat, read and write first pass the path
// to resolve, which yields a kind plus a channel or line number, and then switch on that kind.
// What exists depends on the state: an export write sets a flag, and from then on resolve and list
// show that channel or line until unexport clears it. The constructor's choice of GPIO interface
// changes the paths, while both interfaces share the same kinds and write handlers.
constexpr std::string_view kPwmChip = "/pwm/pwmchip0";
constexpr std::string_view kGpioClass = "/gpio";
// The global-number interface's chip (named by its base) and the per-chip one's (named by the
// chip's number among the kernel's GPIO chips; the board has one).
constexpr std::string_view kGpioLegacyChip = "/gpio/gpiochip0";
constexpr std::string_view kGpioChip = "/gpio/chip0";
constexpr std::string_view kGpioChipLabel = "pio";
// The display driver takes backlight values 0 to 255.
constexpr std::uint32_t kBacklightMax = 255;

// The kernel applies a channel's whole state on every attribute write and refuses a state
// without a period or with a duty cycle above it: so on a fresh channel (period 0) even
// duty_cycle, polarity and enable writes fail until a period is set.
bool applicable(std::uint64_t period, std::uint64_t duty_cycle) {
  // A duty cycle equal to the period passes: with period 1000, 1000 is accepted and 1001 refused.
  return period != 0 && duty_cycle <= period;
}

// The views point at string literals and constants, so they stay valid for the whole run. Only
// list uses the entries; resolve matches just the path.
struct FixedDir {
  std::string_view path;
  std::vector<std::string_view> entries;
};

// Without the global-number interface /sys/class/gpio holds only the per-chip one, whose
// export and unexport take the line's offset on the chip.
const std::vector<FixedDir>& fixed_dirs(bool legacy_gpio) {
  // Built once and returned by reference. An entry here only makes a name show up in list: a new
  // attribute also needs a row in the tables of resolve, or it is listed but cannot be found.
  static const std::vector<FixedDir> legacy = {
      {"/", {"disp", "gpio", "pwm"}},
      {"/pwm", {"pwmchip0"}},
      {kPwmChip, {"export", "npwm", "unexport"}},
      {kGpioClass, {"export", "gpiochip0", "unexport"}},
      {kGpioLegacyChip, {"base", "label", "ngpio"}},
      {"/disp", {"disp"}},
      {"/disp/disp", {"attr"}},
      {"/disp/disp/attr", {"lcdbl"}},
  };
  static const std::vector<FixedDir> per_chip = {
      {"/", {"disp", "gpio", "pwm"}},
      {"/pwm", {"pwmchip0"}},
      {kPwmChip, {"export", "npwm", "unexport"}},
      {kGpioClass, {"chip0"}},
      {kGpioChip, {"export", "label", "ngpio", "unexport"}},
      {"/disp", {"disp"}},
      {"/disp/disp", {"attr"}},
      {"/disp/disp/attr", {"lcdbl"}},
  };
  return legacy_gpio ? legacy : per_chip;
}

// "pwm3" with prefix "pwm" gives 3; leading zeros or other text give nothing.
std::optional<unsigned> numbered_name(std::string_view name, std::string_view prefix) {
  // The <= also refuses the bare prefix, so at least one character is left for the digit checks
  // below.
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  name.remove_prefix(prefix.size());
  // Six digits at most keep the result at 999999 or below, so the sum cannot overflow. "0" passes
  // but "01" does not, which gives each number exactly one name.
  if (name.size() > 6 || (name.size() > 1 && name[0] == '0')) return std::nullopt;
  unsigned number = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number;
}

// Splits "/a/b/c" into its parent "/a/b" and last name "c".
std::pair<std::string_view, std::string_view> split_last(std::string_view path) {
  // Needs a path with a slash in it, which resolve checks before calling. For "/pwm" the slash is
  // at 0, and the parent becomes "/" instead of an empty string. Both results are views into the
  // caller's path.
  const std::size_t slash = path.rfind('/');
  const std::string_view parent = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  return {parent, path.substr(slash + 1)};
}

std::string number_line(std::uint64_t value) { return std::to_string(value) + "\n"; }

}  // namespace

SysfsModel::SysfsModel(bool legacy_gpio) : legacy_gpio_(legacy_gpio) {}

// Exported lines appear in the class by their global number, or in the per-chip interface's
// chip by their offset: the same on a chip at base 0.
std::string_view SysfsModel::gpio_line_parent() const {
  return legacy_gpio_ ? kGpioClass : kGpioChip;
}

// Looks in order at fixed directories, fixed attributes, exported channels or lines, and last the
// attributes inside those. Nothing is cached, so a path stops resolving as soon as its channel or
// line is unexported.
std::optional<SysfsModel::Resolved> SysfsModel::resolve(std::string_view path) const {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  for (const FixedDir& dir : fixed_dirs(legacy_gpio_))
    if (dir.path == path) return Resolved{Kind::kDir, 0};
  // The empty test must come first, because path[0] needs a character. The leading slash checked
  // here is what split_last relies on.
  if (path.empty() || path[0] != '/' || path == "/") return std::nullopt;

  // Attributes that are always there, and those of an exported channel or line.
  struct FixedAttribute {
    std::string_view parent, name;
    Kind kind;
  };
  static constexpr FixedAttribute kFixedAttributes[] = {
      {kPwmChip, "npwm", Kind::kPwmNpwm},
      {kPwmChip, "export", Kind::kPwmExport},
      {kPwmChip, "unexport", Kind::kPwmUnexport},
      {"/disp/disp/attr", "lcdbl", Kind::kLcdbl},
  };
  static constexpr FixedAttribute kLegacyGpioAttributes[] = {
      {kGpioClass, "export", Kind::kGpioExport},
      {kGpioClass, "unexport", Kind::kGpioUnexport},
      {kGpioLegacyChip, "base", Kind::kGpioChipBase},
      {kGpioLegacyChip, "label", Kind::kGpioChipLabel},
      {kGpioLegacyChip, "ngpio", Kind::kGpioChipNgpio},
  };
  static constexpr FixedAttribute kPerChipGpioAttributes[] = {
      {kGpioChip, "export", Kind::kGpioExport},
      {kGpioChip, "unexport", Kind::kGpioUnexport},
      {kGpioChip, "label", Kind::kGpioChipLabel},
      {kGpioChip, "ngpio", Kind::kGpioChipNgpio},
  };
  // Keyed by the kind of the directory and not by its path, since the path varies with the channel
  // or line number.
  struct OwnedAttribute {
    Kind owner;
    std::string_view name;
    Kind kind;
  };
  static constexpr OwnedAttribute kOwnedAttributes[] = {
      {Kind::kPwmChannelDir, "period", Kind::kPwmPeriod},
      {Kind::kPwmChannelDir, "duty_cycle", Kind::kPwmDuty},
      {Kind::kPwmChannelDir, "polarity", Kind::kPwmPolarity},
      {Kind::kPwmChannelDir, "enable", Kind::kPwmEnable},
      {Kind::kGpioLineDir, "direction", Kind::kGpioDirection},
      {Kind::kGpioLineDir, "value", Kind::kGpioValue},
  };

  const auto [parent, name] = split_last(path);
  // The attribute tables must be searched before the numbered names: the branches below return
  // nothing for a name such as "export" that is not an exported channel or line.
  for (const FixedAttribute& attribute : kFixedAttributes)
    if (attribute.parent == parent && attribute.name == name) return Resolved{attribute.kind, 0};
  // The same kind sits at "/gpio/export" with the global-number interface and at
  // "/gpio/chip0/export" with the per-chip one, so write needs no case for the interface.
  for (const FixedAttribute& attribute :
       legacy_gpio_ ? std::span<const FixedAttribute>(kLegacyGpioAttributes)
                    : std::span<const FixedAttribute>(kPerChipGpioAttributes))
    if (attribute.parent == parent && attribute.name == name) return Resolved{attribute.kind, 0};
  if (parent == kPwmChip) {
    const auto channel = numbered_name(name, "pwm");
    // The range test guards the array access after it. Later users of the index rely on this check
    // and do not repeat it.
    if (channel && *channel < kPwmChannels && pwm_[*channel].exported)
      return Resolved{Kind::kPwmChannelDir, *channel};
    return std::nullopt;
  }
  if (parent == gpio_line_parent()) {
    const auto line = numbered_name(name, "gpio");
    if (line && *line < kGpioLines && gpio_[*line].exported)
      return Resolved{Kind::kGpioLineDir, *line};
    return std::nullopt;
  }
  // Resolves the directory first and hands its number on: "/pwm/pwmchip0/pwm1/period" has the
  // parent ".../pwm1", which gives kPwmChannelDir with index 1, and "period" then gives kPwmPeriod
  // with index 1. The recursion ends because every step drops a path component and "/" is a fixed
  // directory.
  const auto owner = resolve(parent);
  if (!owner) return std::nullopt;
  for (const OwnedAttribute& attribute : kOwnedAttributes)
    if (attribute.owner == owner->kind && attribute.name == name)
      return Resolved{attribute.kind, owner->index};
  return std::nullopt;
}

std::optional<SysfsModel::Node> SysfsModel::stat(std::string_view path) const {
  const auto resolved = resolve(path);
  if (!resolved) return std::nullopt;
  switch (resolved->kind) {
    case Kind::kDir:
    case Kind::kPwmChannelDir:
    case Kind::kGpioLineDir:
      return Node{true, false, false};
    case Kind::kPwmExport:
    case Kind::kPwmUnexport:
    case Kind::kGpioExport:
    case Kind::kGpioUnexport:
      return Node{false, false, true};
    case Kind::kPwmNpwm:
    case Kind::kGpioChipBase:
    case Kind::kGpioChipLabel:
    case Kind::kGpioChipNgpio:
      return Node{false, true, false};
    // Catches the attributes that are both readable and writable, such as period, direction and
    // lcdbl. A new kind lands here too unless it gets a case of its own.
    default:
      return Node{false, true, true};
  }
}

// Exported names are appended after the fixed ones, so the result is not sorted as a whole:
// "export", "npwm", "unexport", "pwm1". An attribute or an unknown path gives an empty list.
std::vector<std::string> SysfsModel::list(std::string_view path) const {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string> names;
  for (const FixedDir& dir : fixed_dirs(legacy_gpio_))
    if (dir.path == path) names.assign(dir.entries.begin(), dir.entries.end());
  if (path == kPwmChip) {
    for (unsigned i = 0; i < kPwmChannels; ++i)
      if (pwm_[i].exported) names.push_back("pwm" + std::to_string(i));
  } else if (path == gpio_line_parent()) {
    for (unsigned i = 0; i < kGpioLines; ++i)
      if (gpio_[i].exported) names.push_back("gpio" + std::to_string(i));
  } else if (const auto resolved = resolve(path)) {
    if (resolved->kind == Kind::kPwmChannelDir)
      names = {"duty_cycle", "enable", "period", "polarity"};
    if (resolved->kind == Kind::kGpioLineDir) names = {"direction", "value"};
  }
  return names;
}

// Sets out only when it returns 0; on an error the caller's string is left as it was.
int SysfsModel::read(std::string_view path, std::string& out) const {
  const auto resolved = resolve(path);
  if (!resolved) return -ENOENT;
  const unsigned i = resolved->index;
  switch (resolved->kind) {
    case Kind::kPwmNpwm:
      out = number_line(kPwmChannels);
      return 0;
    case Kind::kPwmPeriod:
      out = number_line(pwm_[i].period);
      return 0;
    case Kind::kPwmDuty:
      out = number_line(pwm_[i].duty_cycle);
      return 0;
    case Kind::kPwmPolarity:
      out = pwm_[i].inversed ? "inversed\n" : "normal\n";
      return 0;
    case Kind::kPwmEnable:
      out = pwm_[i].enabled ? "1\n" : "0\n";
      return 0;
    case Kind::kGpioChipBase:
      // The base is fixed at 0, which is why the GPIO handlers can use a written number directly
      // as an index into gpio_.
      out = "0\n";
      return 0;
    case Kind::kGpioChipLabel:
      out = std::string(kGpioChipLabel) + "\n";
      return 0;
    case Kind::kGpioChipNgpio:
      out = number_line(kGpioLines);
      return 0;
    case Kind::kGpioDirection:
      out = gpio_[i].output ? "out\n" : "in\n";
      return 0;
    case Kind::kGpioValue:
      // For an input this shows the level last stored, since switching to "in" does not change it.
      out = gpio_[i].high ? "1\n" : "0\n";
      return 0;
    case Kind::kLcdbl:
      out = number_line(backlight_);
      return 0;
    case Kind::kDir:
    case Kind::kPwmChannelDir:
    case Kind::kGpioLineDir:
      return -EISDIR;
    default:
      return -EIO;  // write-only attributes have nothing to show
  }
}

// Each case parses, then checks, and stores only at the end, so a refused write leaves the state
// unchanged.
int SysfsModel::write(std::string_view path, std::string_view value) {
  const auto resolved = resolve(path);
  if (!resolved) return -ENOENT;
  const unsigned i = resolved->index;
  switch (resolved->kind) {
    case Kind::kPwmExport:
      return write_pwm_export(value);
    case Kind::kPwmUnexport:
      return write_pwm_unexport(value);
    case Kind::kPwmPeriod: {
      std::uint64_t period = 0;
      if (const int rc = kstrtoull(value, 0, period); rc != 0) return rc;
      // Tests the new period against the current duty cycle. With period 1000 and duty cycle 500,
      // a period of 400 is refused until the duty cycle has been lowered.
      if (!applicable(period, pwm_[i].duty_cycle)) return -EINVAL;
      pwm_[i].period = period;
      return 0;
    }
    case Kind::kPwmDuty: {
      std::uint64_t duty = 0;
      if (const int rc = kstrtoull(value, 0, duty); rc != 0) return rc;
      // The mirror case: to raise the duty cycle above the current period, the period has to be
      // written first.
      if (!applicable(pwm_[i].period, duty)) return -EINVAL;
      pwm_[i].duty_cycle = duty;
      return 0;
    }
    case Kind::kPwmPolarity: {
      bool inversed = false;
      if (sysfs_streq(value, "inversed"))
        inversed = true;
      else if (!sysfs_streq(value, "normal"))
        return -EINVAL;
      if (!applicable(pwm_[i].period, pwm_[i].duty_cycle)) return -EINVAL;
      pwm_[i].inversed = inversed;
      return 0;
    }
    case Kind::kPwmEnable: {
      std::int32_t enable = 0;
      if (const int rc = kstrtos32(value, 0, enable); rc != 0) return rc;
      // Only 0 and 1 count here, so 2 is refused, unlike a GPIO value, where any number but 0
      // means high.
      if (enable != 0 && enable != 1) return -EINVAL;
      if (!applicable(pwm_[i].period, pwm_[i].duty_cycle)) return -EINVAL;
      pwm_[i].enabled = enable == 1;
      return 0;
    }
    case Kind::kGpioExport:
      return write_gpio_export(value);
    case Kind::kGpioUnexport:
      return write_gpio_unexport(value);
    case Kind::kGpioDirection:
      return write_gpio_direction(gpio_[i], value);
    case Kind::kGpioValue:
      return write_gpio_value(gpio_[i], value);
    case Kind::kLcdbl: {
      std::uint32_t level = 0;
      // Parsed with base 10, where the other numeric attributes pass 0.
      if (const int rc = kstrtou32(value, 10, level); rc != 0) return rc;
      if (level > kBacklightMax) return -EINVAL;
      backlight_ = level;
      return 0;
    }
    case Kind::kDir:
    case Kind::kPwmChannelDir:
    case Kind::kGpioLineDir:
      return -EISDIR;
    default:
      return -EIO;  // read-only attributes
  }
}

int SysfsModel::write_pwm_export(std::string_view value) {
  std::uint32_t channel = 0;
  if (const int rc = kstrtou32(value, 0, channel); rc != 0) return rc;
  if (channel >= kPwmChannels) return -ENODEV;
  // Exporting twice is an error, not a no-op. A successful export changes the flag alone, so
  // settings from an earlier export show again.
  if (pwm_[channel].exported) return -EBUSY;
  pwm_[channel].exported = true;
  return 0;
}

int SysfsModel::write_pwm_unexport(std::string_view value) {
  std::uint32_t channel = 0;
  if (const int rc = kstrtou32(value, 0, channel); rc != 0) return rc;
  // The range test has to stay on the left, as it keeps the array access within bounds.
  if (channel >= kPwmChannels || !pwm_[channel].exported) return -ENODEV;
  // The kernel keeps the channel's state, the output included, for its next export.
  pwm_[channel].exported = false;
  return 0;
}

int SysfsModel::write_gpio_export(std::string_view value) {
  std::int32_t number = 0;  // a long on the 32-bit board
  if (const int rc = kstrtos32(value, 0, number); rc != 0) return rc;
  // An out-of-range number gives -EINVAL here, where the PWM export gives -ENODEV.
  if (number < 0 || static_cast<unsigned>(number) >= kGpioLines) return -EINVAL;
  if (gpio_[number].exported) return -EBUSY;
  gpio_[number].exported = true;
  return 0;
}

int SysfsModel::write_gpio_unexport(std::string_view value) {
  std::int32_t number = 0;
  if (const int rc = kstrtos32(value, 0, number); rc != 0) return rc;
  if (number < 0 || static_cast<unsigned>(number) >= kGpioLines || !gpio_[number].exported)
    return -EINVAL;
  // Direction and level stay as they are and reappear at the next export.
  gpio_[number].exported = false;
  return 0;
}

int SysfsModel::write_gpio_direction(GpioLine& line, std::string_view value) {
  // Sets direction and level in one write, so the line becomes an output that is already high.
  // Writing "out" means low: a line that was high drops to 0.
  if (sysfs_streq(value, "high")) {
    line.output = true;
    line.high = true;
  } else if (sysfs_streq(value, "out") || sysfs_streq(value, "low")) {
    line.output = true;
    line.high = false;
  } else if (sysfs_streq(value, "in")) {
    // The level is kept, but a later "out", "low" or "high" overwrites it.
    line.output = false;
  } else {
    return -EINVAL;
  }
  return 0;
}

int SysfsModel::write_gpio_value(GpioLine& line, std::string_view value) {
  // Checked before parsing, so an input answers -EPERM even to malformed text. Lines start as
  // inputs, so a direction must be written before the first value.
  if (!line.output) return -EPERM;
  std::int32_t level = 0;
  if (const int rc = kstrtos32(value, 0, level); rc != 0) return rc;
  // Negative numbers count as high as well: -1 stores true.
  line.high = level != 0;
  return 0;
}

}  // namespace boardsim
