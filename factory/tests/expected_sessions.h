// SPDX-License-Identifier: MIT
// What each factory-test library must do on a freshly started board when the host calls
// every one of its 27 operations once, in the order of a factory test: the command lines
// handed to the shell, byte for byte, what it prints and the board's state afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

struct BoardLibrary {
  std::string name;             // "tarnel_factory"
  std::string path;             // the built library
  std::string channel;          // its PWM channel on pwmchip0
  std::string pwm_dir;          // that channel's attribute directory
  std::string foreign_channel;  // the other board's channel, which it must never touch
  std::vector<SessionStep> session;
};

const BoardLibrary& tarnel_factory();
const BoardLibrary& vosken_factory();

}  // namespace factory_test
