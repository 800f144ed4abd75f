// SPDX-License-Identifier: MIT
// `TOOL panel`, the same on both boards: the command line, the page, the server and the
// browser, around the board's own way of reaching its board.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "boards/panel/board_link.h"

namespace board_panel {

// Reaches the board named `board` (empty: the board this process runs in), called once the
// command line is read and the ending signals are blocked. Nothing, with `status` set to the
// exit status, when the command is to end here: a failure it has reported, or a parent's end.
using BoardConnector =
    std::function<std::unique_ptr<BoardLink>(const std::string& board, int& status)>;

// `TOOL panel [--board NAME] [--model MODEL] [--listen ADDR:PORT] [--open]`; argv[0] is
// "panel". The page is read from the first of `page_dirs`, relative to the program's folder,
// that holds it. Serves until the board ends or SIGINT, SIGTERM or SIGHUP; the exit status.
int run_panel_command(const char* tool, const char* usage,
                      const std::vector<std::string>& page_dirs, int argc, char** argv,
                      const BoardConnector& connect);

}  // namespace board_panel
