// SPDX-License-Identifier: MIT
#include "factory/tests/expected_sessions.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>

#include "factory/tests/built_libraries.h"

namespace factory_test {
namespace {

// What sets one board's session apart from another's. Written here by hand, not taken from
// the board table the libraries are built from: a transcript derived from the same data as
// the library would prove nothing.
struct BoardDifferences {
  // The key that ties an entry to the build: built_path and golden_transcript both compare it
  // whole, so it must equal the built library's name exactly.
  std::string library;
  std::string channel;
  // Index 0 holds level 1. Values are decimal text because they are spliced into command lines and
  // compared with file contents.
  std::array<PwmLevel, 6> levels;
  std::array<std::string, 7> output_lines;
  // No step below is built from this number; it is only passed on, so that the tests can check
  // that nothing wrote to it.
  std::string untouched_line;
};

// The known boards. A new board adds its entry here; the session below is common to all.
const std::vector<BoardDifferences> known_board_differences = {
    {"tarnel_factory",
     "1",
     {{{"300000", "120000"},
       {"300000", "90000"},
       {"400000", "160000"},
       {"400000", "120000"},
       {"500000", "200000"},
       {"500000", "150000"}}},
     {"132", "133", "135", "136", "137", "138", "139"},
     "134"},
    {"vosken_factory",
     "3",
     {{{"434782", "217391"},
       {"300000", "90000"},
       {"400000", "160000"},
       {"400000", "120000"},
       {"500000", "200000"},
       {"500000", "150000"}}},
     {"132", "133", "135", "136", "137", "138", "139"},
     "134"},
};

// In load order, as the board should report them after insModEncoder. These are bare paths,
// without the blank that ends the device module's command line.
const std::vector<std::string> all_modules = {"/etc/rotary_encoder_device.ko",
                                              "/etc/rotary_encoder.ko", "/etc/gpio_keys.ko"};

std::string pwm_dir(const std::string& channel) { return "/sys/class/pwm/pwmchip0/pwm" + channel; }

// Callers pass each value with its newline already added, because echo ends what it writes with
// one and the file's whole content is compared.
std::vector<FileState> waveform(const std::string& dir, const std::string& period,
                                const std::string& duty, const std::string& enable) {
  return {{dir + "/period", period}, {dir + "/duty_cycle", duty}, {dir + "/enable", enable}};
}

// The steps form one continuous run: each step's expected files depend on what the steps before it
// left behind, so moving or inserting a step can change the expectations of later ones.
std::vector<SessionStep> pwm_steps(const BoardDifferences& board) {
  const std::string chip = "/sys/class/pwm/pwmchip0";
  const std::string d = pwm_dir(board.channel);
  const std::string export_channel = "echo " + board.channel + " > " + chip + "/export";
  // The result is compared byte for byte with what reaches the shell, so the single spaces around
  // the value and the arrow matter.
  const auto echo = [](const std::string& value, const std::string& path) {
    return "echo " + value + " > " + path;
  };
  // Enable is expected to stay "0" for each level, since pwmInit has disabled the output by then
  // and pwmOn comes only after level 6.
  const auto level = [&](const char* operation, const PwmLevel& waveform_level,
                         const char* progress, bool exports) {
    const auto& [period, duty] = waveform_level;
    SessionStep step{operation,
                     {},
                     {echo(period, d + "/period"), echo(duty, d + "/duty_cycle")},
                     progress,
                     waveform(d, period + "\n", duty + "\n", "0\n"),
                     {}};
    // pwmInit has already exported the channel, so this second export is refused while the level
    // is still set. For pwmLv3 on the Tarnel the lines are the export of channel 1, then period
    // 400000, then duty cycle 160000.
    if (exports) {
      step.lines.insert(step.lines.begin(), export_channel);
      step.refused_writes = {chip + "/export"};
    }
    return step;
  };
  // pwmOn and pwmOff leave the waveform of the last level the session set, level 6.
  const auto& [last_period, last_duty] = board.levels[5];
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
      level("pwmLv1", board.levels[0], "c-pwm:lv1 on\n", false),
      level("pwmLv2", board.levels[1], "c-pwm:lv2 on\n", false),
      level("pwmLv3", board.levels[2], "c-pwm:lv3 on\n", true),
      level("pwmLv4", board.levels[3], "c-pwm:lv4 on\n", true),
      level("pwmLv5", board.levels[4], "c-pwm:lv5 on\n", true),
      level("pwmLv6", board.levels[5], "c-pwm:lv6 on\n", true),
      {"pwmOn",
       {},
       {echo("1", d + "/enable")},
       "",
       waveform(d, last_period + "\n", last_duty + "\n", "1\n"),
       {}},
      {"pwmOff",
       {},
       {echo("0", d + "/enable")},
       "c-pwm:off\n",
       waveform(d, last_period + "\n", last_duty + "\n", "0\n"),
       {}},
  };
}

std::vector<SessionStep> gpio_and_module_steps(const BoardDifferences& board) {
  const auto gpio_dir = [](const std::string& gpio) { return "/sys/class/gpio/gpio" + gpio; };
  std::vector<SessionStep> steps = {{"gpioInit", {}, {}, "", {}, {}}};
  // This reference points into steps, so init has to be complete before the first push_back on
  // steps below, which may reallocate and leave it dangling.
  SessionStep& init = steps.front();
  for (const std::string& gpio : board.output_lines) {
    init.lines.push_back("echo " + gpio + " > /sys/class/gpio/export");
    init.lines.push_back("echo out > " + gpio_dir(gpio) + "/direction");
    init.lines.push_back("echo 0 > " + gpio_dir(gpio) + "/value");
  }
  // Files are checked once the whole operation has run, so the final state of all seven lines is
  // listed here apart from the commands.
  for (const std::string& gpio : board.output_lines) {
    init.files_after.push_back({gpio_dir(gpio) + "/direction", "out\n"});
    init.files_after.push_back({gpio_dir(gpio) + "/value", "0\n"});
  }

  // Output lines 1 to 7. The ignored byte takes a different value on every call, 0 for On and
  // 1 for Off among them.
  const struct {
    const char* on;
    const char* off;
    std::uint8_t on_argument;
    std::uint8_t off_argument;
  } switching[] = {
      {"gpio1On", "gpio1Off", 0, 1},       {"gpio2On", "gpio2Off", 1, 0},
      {"gpio3On", "gpio3Off", 0x7f, 0x80}, {"gpio4On", "gpio4Off", 0x80, 0x7f},
      {"gpio5On", "gpio5Off", 0xff, 0xff}, {"gpio6On", "gpio6Off", 2, 0},
      {"gpio7On", "gpio7Off", 0, 0xfe},
  };
  // Both loops below use one index for the switching table and the output lines, so the two sizes
  // must agree. The size is taken from the member's type because board is a reference parameter.
  static_assert(std::size(switching) == std::tuple_size_v<decltype(board.output_lines)>);
  // All seven lines go high before the first goes low. For i = 2 the step is gpio3On, which writes
  // 1 to GPIO 135, as 134 is skipped.
  for (std::size_t i = 0; i < std::size(switching); ++i) {
    const std::string value = gpio_dir(board.output_lines[i]) + "/value";
    steps.push_back({switching[i].on,
                     switching[i].on_argument,
                     {"echo 1 > " + value},
                     "",
                     {{value, "1\n"}},
                     {}});
  }
  for (std::size_t i = 0; i < std::size(switching); ++i) {
    const std::string value = gpio_dir(board.output_lines[i]) + "/value";
    steps.push_back({switching[i].off,
                     switching[i].off_argument,
                     {"echo 0 > " + value},
                     "",
                     {{value, "0\n"}},
                     {}});
  }

  SessionStep unexport{"gpioUnexport", {}, {}, "", {}, {}};
  for (const std::string& gpio : board.output_lines) {
    unexport.lines.push_back("echo " + gpio + " > /sys/class/gpio/unexport");
    // With no content given, the value file must be gone after the unexport.
    unexport.files_after.push_back({gpio_dir(gpio) + "/value", std::nullopt});
  }
  steps.push_back(std::move(unexport));
  // The blank after the first path is part of the expected text, as the shell is handed the line
  // before it splits it into words.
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

// The module steps come last, which is why every earlier step can expect an empty list of loaded
// modules.
std::vector<SessionStep> session(const BoardDifferences& board) {
  std::vector<SessionStep> steps = pwm_steps(board);
  for (SessionStep& step : gpio_and_module_steps(board)) steps.push_back(std::move(step));
  return steps;
}

std::string built_path(const std::string& library) {
  for (const BuiltLibrary& built : built_factory_libraries()) {
    if (built.name == library) return std::string(built.path);
  }
  // An empty path marks a transcript whose library the build does not make; the GoldenTranscripts
  // test fails on it.
  return "";
}

BoardLibrary board_library(const BoardDifferences& board) {
  std::vector<std::string> foreign_channels;
  for (const BoardDifferences& other : known_board_differences) {
    // Boards that share this board's channel are left out, and a channel used by several others is
    // listed once. The Tarnel gets {"3"} and the Vosken {"1"}.
    if (other.channel != board.channel &&
        std::ranges::find(foreign_channels, other.channel) == foreign_channels.end()) {
      foreign_channels.push_back(other.channel);
    }
  }
  // The values are matched to BoardLibrary's members by position. Several neighbours are plain
  // strings, so a swapped pair would still compile.
  return {board.library,          built_path(board.library), board.channel,
          pwm_dir(board.channel), foreign_channels,          board.levels,
          board.output_lines,     board.untouched_line,      session(board)};
}

}  // namespace

const std::vector<BoardLibrary>& known_boards() {
  // Built on the first call and kept until the program ends. That call must come after
  // known_board_differences has been constructed, so not from another file's static initialiser.
  static const std::vector<BoardLibrary> boards = [] {
    std::vector<BoardLibrary> libraries;
    for (const BoardDifferences& board : known_board_differences)
      libraries.push_back(board_library(board));
    return libraries;
  }();
  return boards;
}

const BoardLibrary* golden_transcript(std::string_view library) {
  const auto& boards = known_boards();
  const auto found = std::ranges::find(boards, library, &BoardLibrary::name);
  // The pointer stays valid for the rest of the program, since the vector it points into is never
  // changed once built.
  return found == boards.end() ? nullptr : &*found;
}

std::string missing_transcript_message(std::string_view library) {
  return "no golden transcript for " + std::string(library) +
         ": add its entry to factory/tests/expected_sessions.cpp";
}

// The lookup result is dereferenced directly, so this name and the next must each keep their entry
// in known_board_differences.
const BoardLibrary& tarnel_factory() { return *golden_transcript("tarnel_factory"); }
const BoardLibrary& vosken_factory() { return *golden_transcript("vosken_factory"); }

}  // namespace factory_test
