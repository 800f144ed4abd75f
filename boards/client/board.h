// SPDX-License-Identifier: MIT
// The one client of both test boards: what a test running on the simulated board (inside
// `boardsim`) or on the emulated one (kernelboard) uses to read the board's state and logs and
// to feed its devices. Built for the target like the test itself, so input records take the
// target's form (16 bytes on armhf, 24 on x86_64).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kit::boards {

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

// Module files currently loaded, in load order (e.g. "/etc/rotary_encoder_device.ko"); on
// the emulated board, the kernel's loaded modules that have a file of their name in /etc.
std::vector<std::string> loaded_modules();

// Forget everything logged so far (sysfs writes, shell commands, module requests, BLE
// chunks); the board's state itself stays.
void clear_logs();

// The content of a file such as "/sys/class/pwm/pwmchip0/pwm1/period" ("600000\n"),
// or nothing when it does not exist or cannot be read.
std::optional<std::string> read_file(const std::string& path);

// Report one input event on /dev/input/event<device> (1 or 2), time stamped now, followed by a
// SYN_REPORT unless it is itself of type EV_SYN, as a driver reports it: the kernel's input
// core (on the simulated board, its model) filters it before any reader sees it. Aborts with a
// message when the event cannot be fed or the board takes records of the other size.
void feed_event(int device, std::uint16_t type, std::uint16_t code, std::int32_t value);

// True on the emulated board: a real kernel with the board's module, not boardsim.
bool on_kernel_board();

// On the emulated board, what reached the board's "hardware": one line per PWM channel
// ("pwm 1 period 600000 duty 300000 polarity normal enabled 1"), one per output line
// ("gpio 132 out 1") and the backlight ("lcdbl 105"); nothing elsewhere.
std::optional<std::string> kernel_board_state();

// Return the board to its state at boot: on the simulated board as `boardsim reset` does
// (sysfs, loaded modules, logs, event devices, the BLE module and its line); on the emulated
// board every GPIO line and PWM channel and the logs. Aborts with a message when it cannot.
void reset_board();

// Return the emulated board to its state after boot: every GPIO line and PWM channel
// unexported, all state cleared. Aborts with a message when it cannot.
void reset_kernel_board();

// The bytes the simulated BLE module received on the master side of /dev/ttyS1, each
// element one chunk as it arrived. A chunk is logged once the module has handled it: by
// then its answer, if any, is in ble_sent().
std::vector<std::string> ble_received();

// The bytes the BLE module sent on the line, each element one write.
std::vector<std::string> ble_sent();

}  // namespace kit::boards
