// SPDX-License-Identifier: MIT
// `boardsim panel`: the board in a web browser.
#pragma once

namespace boardsim {

// `boardsim panel [--board NAME] [--model MODEL] [--listen ADDR:PORT] [--open]`; argv[0] is
// "panel". Serves the running board's panel until the board ends or a signal ends it.
int run_panel_command(int argc, char** argv);

}  // namespace boardsim
