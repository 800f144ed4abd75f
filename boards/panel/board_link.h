// SPDX-License-Identifier: MIT
// What the panel needs of a running board, whichever board it is: its files read at their
// paths, its modules and serial line, input fed to its own event devices, and word when it
// has changed or ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace board_panel {

// One line of the panel's log: what the board saw, and when (milliseconds since 1970).
struct LogEntry {
  double time_ms = 0;
  std::string kind;    // "sysfs", "input", "module" or "serial"
  std::string text;    // "/sys/class/gpio/export <- 132", "event2 EV_KEY 103 1"
  std::string answer;  // the kernel's answer to a write: empty when accepted, else its error
};

// The serial line's last exchange: the last chunk the BLE module received and sent.
struct SerialExchange {
  std::string received;
  std::string sent;
  std::string address;  // the MAC address the module last gave, empty before it gave one
};

class BoardLink {
 public:
  virtual ~BoardLink() = default;

  // The content of a file of the board (its sysfs), or nothing when it cannot be read.
  virtual std::optional<std::string> read_file(const std::string& path) = 0;
  // The board's loaded input-driver modules, as their files ("/etc/gpio_keys.ko").
  virtual std::vector<std::string> loaded_modules() = 0;
  virtual SerialExchange serial_exchange() = 0;
  // Reports one input event, followed by a SYN_REPORT, on `device` (one of the board's event
  // devices, "/dev/input/event2"), as `boardsim feed` does; false with `error` set when the
  // board does not take it.
  virtual bool feed(const std::string& device, std::uint16_t type, std::uint16_t code,
                    std::int32_t value, std::string& error) = 0;
  // Readable (for poll) when the board may have changed or has ended.
  virtual int change_fd() const = 0;
  // Takes what the board logged since the last call into `log`; false once the board ended.
  virtual bool collect_changes(std::vector<LogEntry>& log) = 0;
};

}  // namespace board_panel
