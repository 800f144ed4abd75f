// SPDX-License-Identifier: MIT
// The panel's link to the simulated board it runs in: the board's files read directly, input
// fed to its event devices as `boardsim feed` feeds them, and its changes seen in its logs.
#pragma once

#include <map>
#include <string>

#include "boards/panel/board_link.h"

namespace boardsim {

class SimulatedBoardLink : public board_panel::BoardLink {
 public:
  SimulatedBoardLink() = default;
  ~SimulatedBoardLink() override;
  SimulatedBoardLink(const SimulatedBoardLink&) = delete;
  SimulatedBoardLink& operator=(const SimulatedBoardLink&) = delete;

  // Inside the board: watches its logs. False with `error` set when it cannot.
  bool start(std::string& error);

  std::optional<std::string> read_file(const std::string& path) override;
  std::vector<std::string> loaded_modules() override;
  board_panel::SerialExchange serial_exchange() override;
  bool feed(const std::string& device, std::uint16_t type, std::uint16_t code, std::int32_t value,
            std::string& error) override;
  int change_fd() const override { return inotify_fd_; }
  bool collect_changes(std::vector<board_panel::LogEntry>& log) override;

 private:
  // The records appended to `path` since the last call.
  std::vector<std::vector<std::string>> new_records(const char* path);

  int inotify_fd_ = -1;
  std::map<std::string, std::size_t> read_to_;  // how far each log has been read
};

}  // namespace boardsim
