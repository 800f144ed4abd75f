// SPDX-License-Identifier: MIT
// The panel's link to the simulated board it runs in: the board's files read directly, input
// fed to its event devices as `boardsim feed` feeds them, and its changes followed in its
// change stream.
#pragma once

#include <cstdint>
#include <string>

#include "boards/panel/board_link.h"

namespace boardsim {

class SimulatedBoardLink : public board_panel::BoardLink {
 public:
  SimulatedBoardLink() = default;
  ~SimulatedBoardLink() override;
  SimulatedBoardLink(const SimulatedBoardLink&) = delete;
  SimulatedBoardLink& operator=(const SimulatedBoardLink&) = delete;

  // Inside the board: follows its change stream from the start. False with `error` set when
  // it cannot.
  bool start(std::string& error);

  std::optional<std::string> read_file(const std::string& path) override;
  std::vector<std::string> loaded_modules() override;
  board_panel::SerialExchange serial_exchange() override;
  bool feed(const std::string& device, std::uint16_t type, std::uint16_t code, std::int32_t value,
            std::string& error) override;
  int change_fd() const override { return inotify_fd_; }
  bool collect_changes(std::vector<board_panel::LogEntry>& log) override;

 private:
  int inotify_fd_ = -1;
  int stream_fd_ = -1;
  std::uint64_t clock_origin_ = 0;  // the board's start on the monotonic clock, in ns
  double board_start_ms_ = 0;       // the same moment on the wall clock
  std::string pending_;             // the start of a line not yet whole
  bool stopped_ = false;
};

}  // namespace boardsim
