// SPDX-License-Identifier: MIT
// The test side of the simulated board: what a test running inside `boardsim` uses to
// read the board's state and logs and to feed its devices. Built for the target like the
// test itself, so input records take the target's form (16 bytes on armhf, 24 on x86_64).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boardsim {

// Empty when this process runs on the simulated board; otherwise why it does not.
std::string unavailable_reason();

// One write into the simulated sysfs, accepted or refused, in the order it happened.
struct SysfsWrite {
  std::string path;   // absolute path written, e.g. "/sys/class/pwm/pwmchip0/export"
  std::string value;  // the bytes written, as written (usually with the shell's line feed)
  int error;          // 0 when accepted, else the errno the write was refused with
};
std::vector<SysfsWrite> sysfs_writes();

// Every command line handed to "/bin/sh -c", byte for byte, in order.
std::vector<std::string> shell_commands();

// Every invocation of the insmod/rmmod stand-ins: the tool name and its arguments joined
// by single blanks (e.g. "insmod /etc/rotary_encoder.ko"), in order.
std::vector<std::string> module_requests();

// Module files currently loaded, in load order (e.g. "/etc/rotary_encoder_device.ko").
std::vector<std::string> loaded_modules();

// Forget everything logged so far (sysfs writes, shell commands, module requests, BLE
// chunks); the board's state itself stays.
void clear_logs();

// The content of a file such as "/sys/class/pwm/pwmchip0/pwm1/period" ("600000\n"),
// or nothing when it does not exist or cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Feed one input event record to /dev/input/event<device> (1 or 2), written whole, time
// stamped now. Aborts with a message when the device cannot be written or the board takes
// records of the other size.
void feed_event(int device, std::uint16_t type, std::uint16_t code, std::int32_t value);

// The bytes the simulated BLE module received on the master side of /dev/ttyS1, each
// element one chunk as it arrived.
std::vector<std::string> ble_received();

}  // namespace boardsim
