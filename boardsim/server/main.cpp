// SPDX-License-Identifier: MIT
// boardsim: runs a command on a simulated board. See `boardsim --help` and README.md.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "boardsim/common/state_files.h"
#include "boardsim/server/ble_module.h"
#include "boardsim/server/board_namespace.h"
#include "boardsim/server/event_feed.h"
#include "boardsim/server/input_fuse.h"
#include "boardsim/server/options.h"
#include "boardsim/server/state_dump.h"
#include "boardsim/server/supervisor.h"
#include "boardsim/server/sysfs_fuse.h"

namespace {

constexpr int kSkipped = 77;

int skip(const std::string& reason) {
  std::fprintf(stderr, "boardsim: skipped: %s\n", reason.c_str());
  return kSkipped;
}

std::string own_directory() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = '\0';
  std::string path = self;
  return path.substr(0, path.rfind('/'));
}

std::string missing_helper(const std::string& dir) {
  for (const char* helper : {"boardsim-shell", "boardsim-modtool"})
    if (::access((dir + "/" + helper).c_str(), X_OK) != 0) return dir + "/" + helper;
  return {};
}

void write_dump(const boardsim::Options& options) {
  if (!options.dump_to_stderr && options.dump_file.empty()) return;
  const std::string text = boardsim::board_state_text();
  if (options.dump_to_stderr) std::fputs(text.c_str(), stderr);
  if (!options.dump_file.empty()) {
    std::ofstream out(options.dump_file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) std::fprintf(stderr, "boardsim: cannot write %s\n", options.dump_file.c_str());
  }
}

int run_board(const boardsim::Options& options) {
  if (const std::string reason = boardsim::unavailable_here(); !reason.empty()) return skip(reason);
  const std::string tool_dir = own_directory();
  if (const std::string missing = missing_helper(tool_dir); !missing.empty())
    return skip("helper program " + missing + " is missing");

  std::string error;
  boardsim::block_forwarded_signals();
  if (!boardsim::enter_private_mount_namespace(error)) return skip(error);
  boardsim::BoardDevices devices;
  if (!boardsim::build_board_filesystem(options, tool_dir, devices, error)) return skip(error);

  boardsim::SysfsServer sysfs(boardsim::state::kSysfsWrites, !options.quiet);
  if (!sysfs.start(boardsim::kSysClass, error)) return skip(error);
  boardsim::InputServer input;
  if (!input.start(boardsim::kDevInput, error)) return skip(error);
  boardsim::BleModule ble(devices.pty_master, boardsim::state::kBleReceived, options.ble);
  if (devices.pty_master >= 0 && !ble.start(error)) return skip(error);
  if (!boardsim::enter_private_pid_namespace(error)) return skip(error);
  {
    std::ofstream ready(boardsim::state::kReadyMarker);
    ready << ::getpid() << "\n";
  }

  const pid_t init = boardsim::start_board_init(options.command);
  if (init < 0) {
    std::perror("boardsim: fork");
    return 1;
  }
  const int status = boardsim::supervise(init);
  write_dump(options);
  ble.stop();
  input.stop();
  sysfs.stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "feed") == 0)
    return boardsim::run_feed_command(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "dump") == 0) {
    std::fputs(boardsim::board_state_text().c_str(), stdout);
    return 0;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(boardsim::kUsage, stdout);
    return 0;
  }
  std::string error;
  const auto options = boardsim::parse_options(args, error);
  if (!options) {
    std::fprintf(stderr, "boardsim: %s\n%s", error.c_str(), boardsim::kUsage);
    return 2;
  }
  return run_board(*options);
}
