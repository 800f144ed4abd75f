// SPDX-License-Identifier: MIT
// What each factory-test library must do on a freshly started board when the host calls
// every one of its 27 operations once, in the order of a factory test: the command lines
// handed to the shell, byte for byte, what it prints and the board's state afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace factory_test {

struct FileState {
  std::string path;
  std::optional<std::string> content;  // nothing: the file must not exist
};

struct SessionStep {
  std::string operation;
  std::optional<std::uint8_t> argument;  // the ignored byte of a switching operation
  std::vector<std::string> lines;
  std::string output;
  std::vector<FileState> files_after;
  std::vector<std::string> modules_after;        // the loaded modules, in load order
  std::vector<std::string> refused_writes = {};  // the sysfs files whose writes the board refuses
};

struct PwmLevel {
  std::string period;
  std::string duty_cycle;
};

struct BoardLibrary {
  std::string name;     // "tarnel_factory"
  std::string path;     // where the build put it; empty when the build does not make it
  std::string channel;  // its PWM channel on pwmchip0
  std::string pwm_dir;  // that channel's attribute directory
  // Every other known board's channel, which it must never touch.
  std::vector<std::string> foreign_channels;
  std::array<PwmLevel, 6> levels;
  std::array<std::string, 7> output_lines;  // the GPIO numbers of output lines 1 to 7
  std::string untouched_line;               // the GPIO among them it must never touch
  std::vector<SessionStep> session;
};

// Every board with a golden transcript, in the order they are written.
const std::vector<BoardLibrary>& known_boards();

// The golden transcript of `library`, or nullptr when none is written.
const BoardLibrary* golden_transcript(std::string_view library);

// The message of a test that finds a library without a golden transcript.
std::string missing_transcript_message(std::string_view library);

const BoardLibrary& tarnel_factory();
const BoardLibrary& vosken_factory();

}  // namespace factory_test
