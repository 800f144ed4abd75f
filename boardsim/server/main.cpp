// SPDX-License-Identifier: MIT
// boardsim: runs a command on a simulated board. See `boardsim --help` and README.md.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "boardsim/client/evemu_commands.h"
#include "boardsim/client/events_command.h"
#include "boardsim/client/exec_command.h"
#include "boardsim/client/feed_command.h"
#include "boardsim/client/panel_command.h"
#include "boardsim/client/state_dump.h"
#include "boardsim/client/trace_command.h"
#include "boardsim/client/watch_command.h"
#include "boardsim/protocol/control_request.h"
#include "boardsim/protocol/state_files.h"
#include "boardsim/server/ble_module.h"
#include "boardsim/server/board_control.h"
#include "boardsim/server/board_namespace.h"
#include "boardsim/server/board_registry.h"
#include "boardsim/server/board_reset.h"
#include "boardsim/server/change_log.h"
#include "boardsim/server/input_fuse.h"
#include "boardsim/server/options.h"
#include "boardsim/server/record_size.h"
#include "boardsim/server/supervisor.h"
#include "boardsim/server/sysfs_fuse.h"
#include "boardsim/trace/vcd_trace.h"
#include "cli/close_stdout.h"
#include "cli/program_directory.h"
#include "cli/tool_diagnostics.h"

namespace {

// Chooses by the first argument between a client subcommand and a new board, and holds the whole
// life of that board. A subcommand gets the arguments shifted by one, so its own name is its
// argv[0]; otherwise parse_options reads the command line and run_board takes over. run_board sets
// up in a fixed order: trace file, name, mount namespace, file system, change log, device servers,
// control, PID namespace, and only then the command. When the command has ended it dumps the
// state, stops the servers, closes the stream with a "stop" record and turns the stream into the
// trace.
constexpr char kTool[] = "boardsim";

// Says why on stderr and hands back the skip status, so that a caller can report and leave in one
// return statement.
int skip(const std::string& reason) {
  std::fprintf(stderr, "boardsim: skipped: %s\n", reason.c_str());
  return kit::cli::kExitSkipped;
}

// Gives the path of the first helper that cannot be executed, or an empty string when both can.
std::string missing_helper(const std::string& dir) {
  for (const char* helper : {"boardsim-shell", "boardsim-modtool"})
    if (::access((dir + "/" + helper).c_str(), X_OK) != 0) return dir + "/" + helper;
  return {};
}

// Run while the servers are still up. The file is opened from within the board's mount namespace,
// so its path means what it means to COMMAND.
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

// The whole run's stream, once the board has stopped, as the VCD trace in `file`; false (said
// why) when it cannot be written.
bool write_run_trace(int file, const std::string& name) {
  boardsim::VcdTrace trace;
  std::ifstream stream(boardsim::state::kChangeStream, std::ios::binary);
  // Lines that do not parse are passed over; the trace is built from the others, in stream order.
  for (std::string line; std::getline(stream, line);)
    if (const auto change = boardsim::state::parse_change_line(line)) trace.add(*change);
  // bad() separates a read error from the ordinary end of the file. After a read error no trace is
  // written, since it would lack changes without saying so.
  int error = stream.bad() ? EIO : boardsim::write_vcd_file(file, trace);
  // The descriptor is closed whatever happened before, and close itself may report a failed write.
  // An earlier error is kept, as it is nearer the cause.
  if (::close(file) != 0 && error == 0) error = errno;
  if (error == 0) return true;
  kit::cli::report_system_error(kTool, name.c_str(), error);
  return false;
}

int run_board(const boardsim::Options& options, std::size_t record_size) {
  // Asked first, so that a machine that cannot simulate a board is left with no trace file created
  // and no name claimed.
  if (const std::string reason = boardsim::unavailable_here(); !reason.empty()) return skip(reason);
  const std::string tool_dir = kit::cli::program_directory();
  if (const std::string missing = missing_helper(tool_dir); !missing.empty())
    return skip("helper program " + missing + " is missing");

  // Opened before the board has mounts of its own, in the caller's folder; a trace that cannot
  // be written is said before anything runs.
  int trace_file = -1;
  if (!options.trace_vcd.empty()) {
    // The descriptor stays usable after the mount namespace changes, though the path may not.
    // O_CLOEXEC keeps it out of the programs the board runs.
    trace_file = ::open(options.trace_vcd.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (trace_file < 0) {
      kit::cli::report_system_error(kTool, options.trace_vcd.c_str(), errno);
      return kit::cli::kExitFailed;
    }
  }

  std::string error;
  // Claimed on the host before the board gets a /run of its own; released when boardsim ends.
  boardsim::BoardRegistration registration;
  if (!options.name.empty() && !registration.claim(options.name, error)) {
    kit::cli::report_error(kTool, options.name.c_str(), "%s", error.c_str());
    return kit::cli::kExitFailed;
  }
  // A thread inherits the signal mask of its creator, so this has to come before the servers start
  // theirs.
  boardsim::block_forwarded_signals();
  // Precedes build_board_filesystem, so that the board's mounts are made in the private namespace
  // and not on the host.
  if (!boardsim::enter_private_mount_namespace(error)) return skip(error);
  boardsim::BoardDevices devices;
  if (!boardsim::build_board_filesystem(options, record_size, tool_dir, devices, error))
    return skip(error);

  // The stream's clock starts before any device can change.
  boardsim::ChangeLog changes;
  // The log is declared before the servers that keep a reference to it: locals are destroyed in
  // reverse order, so it outlives them on the early returns below as well.
  if (!changes.start(error)) return skip(error);
  changes.record("start", {{"record-size", std::to_string(record_size)}});
  boardsim::SysfsServer sysfs(boardsim::state::kSysfsWrites, !options.quiet, options.legacy_gpio,
                              changes);
  if (!sysfs.start(boardsim::kSysClass, error)) return skip(error);
  boardsim::InputServer input(changes);
  if (!input.start(boardsim::kDevInput, record_size, error)) return skip(error);
  boardsim::BleModule ble(devices, boardsim::state::kBleReceived, boardsim::state::kBleSent,
                          options.ble, changes);
  // A negative pty_master means the board has no terminal behind /dev/ttyS1, and the module is
  // then not started.
  if (devices.pty_master >= 0 && !ble.start(error)) return skip(error);
  boardsim::BoardControl control([&](std::string& reset_error) {
    const bool done = boardsim::reset_board({sysfs, input, ble}, reset_error);
    // Only a completed reset enters the stream; after a failed one the requester gets reset_error
    // instead.
    if (done) changes.record("reset", {});
    return done;
  });
  if (!control.start(error)) return skip(error);
  // Comes after every start() above, because a process that has unshared its PID namespace can
  // create no more threads.
  if (!boardsim::enter_private_pid_namespace(error)) return skip(error);
  {
    // This temporary stream is closed at the end of its statement, so the size is in the file
    // before the ready marker is created. The enclosing block closes the marker too before the
    // command starts.
    std::ofstream(boardsim::state::kRecordSize) << record_size << "\n";
    std::ofstream ready(boardsim::state::kReadyMarker);
    ready << ::getpid() << "\n";
  }

  const pid_t init = boardsim::start_board_init(options.command, devices.pty_master);
  if (init < 0) {
    std::perror("boardsim: fork");
    return 1;
  }
  const int status = boardsim::supervise(init);
  write_dump(options);
  // Control goes first, since its reset callback reaches into the three servers stopped after it.
  control.stop();
  ble.stop();
  input.stop();
  sysfs.stop();
  // Last: a follower of the stream ends on this line.
  changes.record("stop", {{"status", std::to_string(status)}});
  // A run whose trace is lost does not end as a success.
  if (trace_file >= 0 && !write_run_trace(trace_file, options.trace_vcd) && status == 0) return 1;
  return status;
}

// The board's facts a program or script fed from outside needs, as NAME=VALUE lines.
int print_board_env() {
  std::ifstream in(boardsim::state::kRecordSize);
  std::string size;
  in >> size;
  // A file that cannot be opened leaves the string empty, which is refused here just as a wrong
  // size is.
  if (!boardsim::parse_record_size(size.c_str())) {
    kit::cli::report_error(kTool, boardsim::state::kRecordSize,
                           "the board's record size cannot be read");
    return kit::cli::kExitFailed;
  }
  std::printf("INPUT_RECORD_SIZE=%s\n", size.c_str());
  return kit::cli::kExitOk;
}

// `boardsim dump|reset|env [--board NAME]`: argv[0] is the subcommand. Returns the exit status.
int run_board_command(int argc, char** argv) {
  static constexpr option kBoardOptions[] = {
      {"board", required_argument, nullptr, 'b'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  std::string board;
  opterr = 0;
  // Zero makes GNU getopt start afresh instead of going on from an earlier scan.
  optind = 0;
  for (int option; (option = getopt_long(argc, argv, ":h", kBoardOptions, nullptr)) != -1;) {
    if (option == 'h') {
      std::fputs(boardsim::kUsage, stdout);
      return kit::cli::kExitOk;
    }
    if (option != 'b') return kit::cli::option_error(kTool, option, argv);
    board = optarg;
  }
  const std::string command = argv[0];
  // Without a leading '+' getopt moves operands behind the options, so anything left from optind
  // on is an extra word, wherever it stood.
  if (optind < argc)
    return kit::cli::usage_error(kTool, "%s: unexpected argument '%s'", command.c_str(),
                                 argv[optind]);
  // On success the process sees the board's files, so the state paths used below are the board's
  // and not the host's.
  if (const int status = boardsim::enter_board_for(command.c_str(), board);
      status != kit::cli::kExitOk)
    return status;
  if (command == "dump") {
    std::fputs(boardsim::board_state_text().c_str(), stdout);
    return kit::cli::kExitOk;
  }
  if (command == "env") return print_board_env();
  std::string error;
  // main sends only dump, reset and env here, so reset is what remains.
  if (boardsim::state::request_control(boardsim::state::kResetRequest, error))
    return kit::cli::kExitOk;
  kit::cli::report_error(kTool, "reset", "%s", error.c_str());
  return kit::cli::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  kit::cli::close_stdout_at_exit(kTool);
  if (argc >= 2 && std::strcmp(argv[1], "feed") == 0)
    return boardsim::run_feed_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "record") == 0)
    return boardsim::run_record_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "watch") == 0)
    return boardsim::run_watch_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "events") == 0)
    return boardsim::run_events_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "trace") == 0)
    return boardsim::run_trace_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "panel") == 0)
    return boardsim::run_panel_command(argc - 1, argv + 1);
  if (argc >= 2 && std::strcmp(argv[1], "exec") == 0)
    return boardsim::run_exec_command(argc - 1, argv + 1);
  if (argc >= 2 && (std::strcmp(argv[1], "dump") == 0 || std::strcmp(argv[1], "reset") == 0 ||
                    std::strcmp(argv[1], "env") == 0))
    return run_board_command(argc - 1, argv + 1);
  std::string error;
  // Reached when the first argument is no subcommand. `boardsim -- feed` therefore runs a program
  // called feed on a new board.
  const auto options = boardsim::parse_options({argv + 1, argv + argc}, error);
  if (!options) return kit::cli::usage_error(kTool, "%s", error.c_str());
  if (options->request == boardsim::Request::kHelp) {
    std::fputs(boardsim::kUsage, stdout);
    return kit::cli::kExitOk;
  }
  if (options->request == boardsim::Request::kVersion) return kit::cli::print_version(kTool);
  // Zero stands for "not given" in the options and for "cannot be told" in the result, so an
  // explicit size wins and the program is examined only without one.
  const std::size_t record_size = options->record_size != 0
                                      ? options->record_size
                                      : boardsim::record_size_of_command(options->command);
  if (record_size == 0) {
    // command[0] exists, because parse_options refuses an empty command.
    return kit::cli::usage_error(kTool,
                                 "%s: cannot tell its input record size; give --record-size 16 "
                                 "(32-bit host) or 24 (x86_64)",
                                 options->command[0].c_str());
  }
  return run_board(*options, record_size);
}
