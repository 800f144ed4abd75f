// SPDX-License-Identifier: MIT
// Named boards: a running board registers its name on the host so that `boardsim feed` and
// `boardsim dump` from another terminal can enter it with --board NAME.
#pragma once

#include <string>

namespace boardsim {

// Holds the name of a running board for as long as it lives. The registry entry is a file of
// root's alone, locked by boardsim, holding its pid and start time; a board that died leaves
// an unlocked file, which counts as no board, and its pid, once reused, names no board.
class BoardRegistration {
 public:
  BoardRegistration() = default;
  BoardRegistration(const BoardRegistration&) = delete;
  BoardRegistration& operator=(const BoardRegistration&) = delete;
  ~BoardRegistration();

  // Claims `name` for this process; false (with `error` set) when a board of that name runs.
  bool claim(const std::string& name, std::string& error);

 private:
  std::string name_;
  int directory_fd_ = -1;
  int fd_ = -1;
};

// Moves this (single-threaded) process into the file system of the running board `name`, and
// its children to come into the board's processes;
// false (with `error` set) when no such board runs (the process its entry names is gone) or
// it cannot be entered.
bool enter_named_board(const std::string& name, std::string& error);

// True inside a board: in its COMMAND, or after enter_named_board.
bool inside_board();

}  // namespace boardsim
