// SPDX-License-Identifier: MIT
// The panel's link to a named emulated board, from the host: its state as its change stream
// tells it (the module writes each line, channel and backlight whole after every change),
// followed through `kernelboard events --follow`, and input fed with `kernelboard feed`.
#pragma once

#include <sys/types.h>

#include <map>
#include <set>
#include <string>

#include "boards/panel/board_link.h"
#include "boardsim/protocol/change_stream.h"

namespace kernelboard {

class KernelBoardLink : public board_panel::BoardLink {
 public:
  // `control` and `client` are the runner's board-control.sh and kernelboard-request.
  KernelBoardLink(std::string control, std::string client, std::string board);
  ~KernelBoardLink() override;
  KernelBoardLink(const KernelBoardLink&) = delete;
  KernelBoardLink& operator=(const KernelBoardLink&) = delete;

  // Starts following the board's change stream; false with `error` set when it cannot.
  bool start(std::string& error);

  std::optional<std::string> read_file(const std::string& path) override;
  std::vector<std::string> loaded_modules() override;
  board_panel::SerialExchange serial_exchange() override { return {}; }
  bool feed(const std::string& device, std::uint16_t type, std::uint16_t code, std::int32_t value,
            std::string& error) override;
  int change_fd() const override { return stream_fd_; }
  bool collect_changes(std::vector<board_panel::LogEntry>& log) override;

 private:
  void apply(const boardsim::state::Change& change);

  std::string control_, client_, board_;
  pid_t follower_ = -1;
  int stream_fd_ = -1;
  std::string pending_;
  bool ended_ = false;
  // The board's boot on the host's wall clock, in ms: the earliest a line's time allows.
  double boot_ms_ = 0;
  bool have_boot_ = false;
  std::map<std::string, std::string> files_;  // sysfs path -> content, as the stream says
  std::set<std::string> modules_;
};

}  // namespace kernelboard
