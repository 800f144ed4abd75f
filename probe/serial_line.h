// SPDX-License-Identifier: MIT
// The serial line to the BLE module: its set-up and one AT exchange.
#pragma once

#include <cstddef>

namespace macprobe {

inline constexpr char kSerialDevice[] = "/dev/ttyS1";
// How long the exchange waits for the module's first reply byte; a module that never
// answers must not keep the program waiting forever.
inline constexpr int kReplyWaitSeconds = 3;
// How long a reply may take from its first byte to its last, so that a line that keeps
// dripping bytes cannot hold the program either.
inline constexpr int kReplyWindowMilliseconds = 2000;

}  // namespace macprobe

extern "C" {

// Sets the open line `fd` to 115200 baud, 8N1, no flow control, raw, VMIN 1 / VTIME 5,
// keeping every other bit as the driver reported it. 0 on success; -1 after perror.
int init_serial(int fd);

// Flushes the line, sends `command` and "\r\n" as two writes, and reads one reply into
// `reply` (`size` bytes, left zero-terminated): from its first byte until size - 1 bytes,
// 0.5 s of silence or 2 s after the first byte. 0 when the read completed (also when no
// byte came within the reply wait); -1 after perror when the read failed or the line hung
// up before the first byte ("read: Input/output error").
int send_at_command(int fd, const char* command, char* reply, std::size_t size);
}
