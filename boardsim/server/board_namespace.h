// SPDX-License-Identifier: MIT
// The board's private file system view: built inside a fresh mount namespace, so nothing of
// it is visible to the host or outlives the namespace's last process.
#pragma once

#include <string>

#include "boardsim/server/options.h"

namespace boardsim {

// Empty when boardsim can run here; else why not (no root, no /dev/fuse, no namespaces).
std::string unavailable_here();

// Leaves the host's mount namespace; every mount from here on is private.
bool enter_private_mount_namespace(std::string& error);
// Makes the next child the first process of a new PID namespace, so that every process the
// command leaves behind dies with it. No thread can be started after this.
bool enter_private_pid_namespace(std::string& error);

// What the board's devices hand to boardsim's own threads.
struct BoardDevices {
  int pty_master = -1;  // the BLE module's side of /dev/ttyS1
  int pty_slave = -1;   // held open so the master never sees a hang-up
};

// Mounts /dev, /run (with /run/boardsim), /etc, the module tools and the shell shim.
// `tool_dir` holds boardsim's helper programs; the module files in /etc are built for the
// machine of a board of `record_size`-byte input records. /sys/class is left for the FUSE
// server.
bool build_board_filesystem(const Options& options, std::size_t record_size,
                            const std::string& tool_dir, BoardDevices& devices, std::string& error);

// Opens a new pseudo-terminal pair and shows its slave as /dev/ttyS1 in place of the line in
// `devices` (one the BLE module hung up), whose descriptors it then replaces.
bool reopen_serial_line(BoardDevices& devices, std::string& error);

// Where the simulated sysfs classes are mounted.
inline constexpr const char* kSysClass = "/sys/class";
// Where the input event devices are mounted.
inline constexpr const char* kDevInput = "/dev/input";
// The serial line with the BLE module at its far end.
inline constexpr const char* kSerialLine = "/dev/ttyS1";

}  // namespace boardsim
