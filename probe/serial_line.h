// SPDX-License-Identifier: MIT
// The serial line to the BLE module: its set-up and one AT exchange.
#pragma once

#include <cstddef>

namespace macprobe {

inline constexpr char kSerialDevice[] = "/dev/ttyS1";
// How long the exchange waits for the module's first reply byte; a module that never
// answers must not keep the program waiting forever.
inline constexpr int kReplyWaitSeconds = 3;

}  // namespace macprobe

extern "C" {

// Sets the open line `fd` to 115200 baud, 8N1, no flow control, raw, VMIN 1 / VTIME 5,
// keeping every other bit as the driver reported it. 0 on success; -1 after perror.
int init_serial(int fd);

// Flushes the line, sends `command` and "\r\n" as two writes, and reads one reply into
// `reply` (`size` bytes, left zero-terminated): from its first byte until size - 1 bytes
// or 0.5 s of silence. 0 when the read completed (also when no byte came within the
// reply wait); -1 after perror when the read failed.
int send_at_command(int fd, const char* command, char* reply, std::size_t size);
}
