// SPDX-License-Identifier: MIT
#include "boardsim/client/state_dump.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "boardsim/protocol/state_files.h"

namespace boardsim {
namespace {

// Builds the board's state as text from its sysfs files and its list of loaded modules, read
// afresh on each call. Folder names tell which channels and lines are exported, and each value is
// then read from its own file, so a change made during the dump can show in part. A file that
// cannot be opened reads as "?", and trailing line feeds are dropped to keep each value on its
// line.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "?";
  std::ostringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Keeps names made of the prefix and digits alone: for "gpio", "gpio17" gives 17, while
// "gpiochip0" and a bare "gpio" are passed over. A folder that cannot be opened gives an empty
// list, which the dump shows as none exported.
std::vector<unsigned> numbered_entries(const std::string& dir, const std::string& prefix) {
  std::vector<unsigned> numbers;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(d)) {
      const std::string name = entry->d_name;
      if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) continue;
      if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
      numbers.push_back(static_cast<unsigned>(std::stoul(name.substr(prefix.size()))));
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting as numbers puts 2 before 10, which sorting the names would
  // not.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

}  // namespace

std::string board_state_text() {
  std::ostringstream out;
  out << "board state\n";
  const std::string chip = "/sys/class/pwm/pwmchip0";
  const auto channels = numbered_entries(chip, "pwm");
  out << "  pwmchip0 (" << read_text(chip + "/npwm")
      << " channels):" << (channels.empty() ? " none exported\n" : "\n");
  for (unsigned n : channels) {
    const std::string dir = chip + "/pwm" + std::to_string(n);
    out << "    pwm" << n << ": period " << read_text(dir + "/period") << " ns, duty_cycle "
        << read_text(dir + "/duty_cycle") << " ns, polarity " << read_text(dir + "/polarity")
        << ", " << (read_text(dir + "/enable") == "1" ? "enabled" : "disabled") << "\n";
  }
  out << "  backlight lcdbl: " << read_text("/sys/class/disp/disp/attr/lcdbl") << "\n";
  const auto lines = numbered_entries("/sys/class/gpio", "gpio");
  out << "  gpio lines:" << (lines.empty() ? " none exported\n" : "\n");
  for (unsigned n : lines) {
    const std::string dir = "/sys/class/gpio/gpio" + std::to_string(n);
    out << "    gpio" << n << ": " << read_text(dir + "/direction") << ", value "
        << read_text(dir + "/value") << "\n";
  }
  std::ifstream modules(state::kLoadedModules, std::ios::binary);
  std::ostringstream content;
  content << modules.rdbuf();
  // The list is in the length-prefixed log format, and the first field of each record is what gets
  // printed. A list that cannot be opened leaves no records and shows as none.
  const auto records = state::decode_records(content.str());
  out << "  modules loaded:" << (records.empty() ? " none\n" : "\n");
  for (const auto& record : records)
    if (!record.empty()) out << "    " << record[0] << "\n";
  return out.str();
}

}  // namespace boardsim
