// SPDX-License-Identifier: MIT
// The panel's web server: the page's own files, the board's state, a stream of its changes
// and input for its own devices, each only for a request that passes the RequestGuard.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "boards/board_table.h"
#include "boards/panel/board_link.h"
#include "boards/panel/event_hub.h"
#include "boards/panel/request_guard.h"

namespace httplib {
class Server;
}

namespace board_panel {

// The page's files by the name the page uses ("index.html", "panel.js", "boards.csv"), read
// before the server starts: no request ever reaches the file system.
using PageFiles = std::map<std::string, std::string>;

// Reads the page's files from `dir`; false with `error` set when one is missing.
bool load_page_files(const std::string& dir, PageFiles& files, std::string& error);

class PanelServer {
 public:
  PanelServer(BoardLink& link, const kit::boards::Board& board, PageFiles files);
  ~PanelServer();
  PanelServer(const PanelServer&) = delete;
  PanelServer& operator=(const PanelServer&) = delete;

  // Binds to `address` (a free port when its port is 0) and starts serving; false with
  // `error` set when it cannot.
  bool start(const ListenAddress& address, std::string& error);
  std::string url() const;
  // Follows the board, pushing each change to the pages, until the board ends (true) or
  // `stop_fd` becomes readable (false).
  bool follow_board(int stop_fd);
  void stop();

 private:
  void add_routes();
  void publish_changes();

  BoardLink& link_;
  const kit::boards::Board& board_;
  PageFiles files_;
  EventHub hub_;
  std::unique_ptr<RequestGuard> guard_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  std::mutex link_lock_;  // the link is used by the follower and by input requests
  std::string last_state_;
};

}  // namespace board_panel
