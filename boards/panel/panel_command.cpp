// SPDX-License-Identifier: MIT
#include "boards/panel/panel_command.h"

#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boards/board_table.h"
#include "boards/panel/panel_server.h"
#include "cli/program_directory.h"
#include "cli/tool_diagnostics.h"

namespace board_panel {
namespace {

enum PanelOption { kBoard = 256, kModel, kListen, kOpen };

constexpr option kPanelOptions[] = {
    {"board", required_argument, nullptr, kBoard},
    {"model", required_argument, nullptr, kModel},
    {"listen", required_argument, nullptr, kListen},
    {"open", no_argument, nullptr, kOpen},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// The page's files from the first of `dirs` (relative to the program's folder) that has them.
bool load_page(const std::vector<std::string>& dirs, PageFiles& files, std::string& error) {
  const std::string own = kit::cli::program_directory();
  std::string first_error;
  for (const std::string& dir : dirs) {
    files.clear();
    if (load_page_files(own + "/" + dir, files, error)) return true;
    if (first_error.empty()) first_error = error;
  }
  error = first_error;
  return false;
}

const kit::boards::Board* board_model(const std::string& name) {
  for (const auto& board : kit::boards::kBoards)
    if (name.empty() || board.name == name) return &board;
  return nullptr;
}

// A host process, started before the panel enters the board, that waits for the panel's URL
// on a pipe and then starts the user's browser on it (never through a shell); -1 when it
// cannot be started. The browser thus runs among the host's files and processes, not the
// board's, and outlives the board.
int start_browser_opener(const char* tool) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[1]);
    if (::fork() != 0) ::_exit(0);  // the opener is nobody's child to wait for
    char url[4096];
    std::size_t size = 0;
    for (ssize_t n;
         size < sizeof url - 1 && (n = ::read(pipe_fds[0], url + size, sizeof url - 1 - size)) > 0;)
      size += static_cast<std::size_t>(n);
    if (size == 0) ::_exit(0);  // the panel did not start
    url[size] = '\0';
    char* argv[] = {const_cast<char*>("xdg-open"), url, nullptr};
    ::execvp("xdg-open", argv);
    kit::cli::report_error(tool, "--open",
                           "no browser can be started here (xdg-open: %s); open the URL yourself",
                           std::strerror(errno));
    ::_exit(1);
  }
  ::close(pipe_fds[0]);
  if (child < 0) {
    ::close(pipe_fds[1]);
    return -1;
  }
  ::waitpid(child, nullptr, 0);
  return pipe_fds[1];
}

}  // namespace

int run_panel_command(const char* tool, const char* usage,
                      const std::vector<std::string>& page_dirs, int argc, char** argv,
                      const BoardConnector& connect) {
  std::string board;
  std::string model;
  std::string listen = "127.0.0.1:0";
  bool open = false;
  opterr = 0;
  optind = 0;
  for (int option; (option = getopt_long(argc, argv, "+:h", kPanelOptions, nullptr)) != -1;) {
    switch (option) {
      case 'h':
        std::fputs(usage, stdout);
        return kit::cli::kExitOk;
      case kBoard:
        board = optarg;
        break;
      case kModel:
        model = optarg;
        break;
      case kListen:
        listen = optarg;
        break;
      case kOpen:
        open = true;
        break;
      default:
        return kit::cli::option_error(tool, option, argv);
    }
  }
  if (optind < argc)
    return kit::cli::usage_error(tool, "panel: unexpected argument '%s'", argv[optind]);
  const kit::boards::Board* const row = board_model(model);
  if (row == nullptr)
    return kit::cli::usage_error(tool, "panel: --model '%s' is not %s", model.c_str(),
                                 kit::boards::kBoardNames);
  const auto address = parse_listen_address(listen);
  if (!address)
    return kit::cli::usage_error(tool,
                                 "panel: --listen '%s' is not ADDR:PORT (127.0.0.1:8080, "
                                 "[::1]:0)",
                                 listen.c_str());
  // A request's Host must name the address it was sent to; every address at once cannot be.
  if (address->wildcard)
    return kit::cli::usage_error(tool,
                                 "panel: --listen '%s' is every address; name the one the browser "
                                 "will use",
                                 listen.c_str());
  std::string error;
  PageFiles page;
  if (!load_page(page_dirs, page, error)) {
    kit::cli::report_error(tool, "panel", "%s", error.c_str());
    return kit::cli::kExitFailed;
  }
  const int opener = open ? start_browser_opener(tool) : -1;
  if (open && opener < 0)
    kit::cli::report_error(tool, "--open", "cannot start the browser: %s", std::strerror(errno));
  // The signals that end the panel are taken from a descriptor, so every thread started from
  // here on leaves them to it.
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&ending, signal);
  ::sigprocmask(SIG_BLOCK, &ending, nullptr);
  int status = kit::cli::kExitFailed;
  const std::unique_ptr<BoardLink> link = connect(board, status);
  if (!link) {
    if (opener >= 0) ::close(opener);
    return status;
  }
  sigdelset(&ending, SIGCHLD);
  ::signal(SIGPIPE, SIG_IGN);
  const int stop_fd = ::signalfd(-1, &ending, SFD_CLOEXEC);

  if (stop_fd < 0) {
    kit::cli::report_system_error(tool, "panel", errno);
    return kit::cli::kExitFailed;
  }
  PanelServer server(*link, *row, std::move(page));
  if (!server.start(*address, error)) {
    kit::cli::report_error(tool, "panel", "%s", error.c_str());
    return kit::cli::kExitFailed;
  }
  if (!address->loopback)
    std::fprintf(stderr,
                 "%s: panel: listening on %s, which is not a loopback address: anyone who can "
                 "reach it and has the token can press the board's keys\n",
                 tool, address->host.c_str());
  std::printf("%s\n", server.url().c_str());
  std::fflush(stdout);
  if (opener >= 0) {
    const std::string url = server.url();
    if (::write(opener, url.data(), url.size()) < 0)
      kit::cli::report_error(tool, "--open", "cannot start the browser: %s", std::strerror(errno));
    ::close(opener);
  }
  const bool board_ended = server.follow_board(stop_fd);
  server.stop();
  if (board_ended) std::fprintf(stderr, "%s: panel: the board has ended\n", tool);
  return kit::cli::kExitOk;
}

}  // namespace board_panel
