// SPDX-License-Identifier: MIT
#include "boardsim/server/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace boardsim {

const char* const kUsage = R"(usage: boardsim [OPTIONS] -- COMMAND [ARGS...]
       boardsim feed [--record-size 16|24] DEVICE TYPE CODE VALUE
       boardsim dump

Runs COMMAND on a simulated Tarnel/Vosken board, in a private mount and process namespace
that ends with it, and exits with COMMAND's status (128+N when it died of signal N). Needs
root and /dev/fuse; when they are missing it prints "boardsim: skipped: <reason>" and exits 77.

Inside the board:
  /sys/class/pwm/pwmchip0, /sys/class/gpio, /sys/class/disp/disp/attr/lcdbl
                       simulated sysfs classes that follow the kernel's rules
  /dev/input/event1, /dev/input/event2
                       event devices; feed them with `boardsim feed` or the client library
  /dev/ttyS1           a pseudo-terminal with a simulated BLE module behind it
  insmod, rmmod        stand-ins that record requests and never touch the kernel; the module
                       files /etc/rotary_encoder_device.ko, /etc/rotary_encoder.ko and
                       /etc/gpio_keys.ko exist
  /run/boardsim/       logs of sysfs writes, "sh -c" command lines, module requests and
                       bytes the BLE module received, and the list of loaded modules

Options:
  --ble-reply MODE     how the BLE module answers "AT+BLEMAC?" (after the line feed):
                         mac    "BLEMAC:" + address + "\n" (default)
                         none   no answer at all
                         error  "ERROR\r\n"
                         echo   the request line, as received
                         hangup no answer: the module hangs up the line (closes its side)
  --ble-mac HEX        the twelve hex digits of the address (default 0C1B2A3D4E5F)
  --ble-bytes TEXT     answer exactly TEXT, with escapes \r \n \t \0 \\ \xHH
  --ble-split-ms N     send the first half of the answer, pause N ms, then the rest
  --ble-drip-ms N      send the answer one byte at a time, N ms apart
  --no-ttyS1           no /dev/ttyS1 at all
  --ttyS1-file         /dev/ttyS1 is an empty regular file, not a terminal
  --dump               print the board's state on stderr when COMMAND has ended
  --dump-file FILE     write that state to FILE (a path as seen inside the board)
  --quiet              do not print refused sysfs writes on stderr
  --help               this text

Subcommands, run inside the board (e.g. from COMMAND's scripts):
  feed                 write one input event record to DEVICE (1, 2 or a path); the record
                       takes the 16-byte form of the 32-bit board or the 24-byte form of
                       x86_64 (default: this machine's, 24)
  dump                 print the board's current state
)";

std::optional<std::string> decode_escapes(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case '0':
        out += '\0';
        break;
      case '\\':
        out += '\\';
        break;
      case 'x': {
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
          return std::nullopt;
        out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

namespace {

bool is_hex12(const std::string& text) {
  if (text.size() != 12) return false;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::optional<BleMode> ble_mode(const std::string& name) {
  if (name == "mac") return BleMode::Mac;
  if (name == "none") return BleMode::None;
  if (name == "error") return BleMode::Error;
  if (name == "echo") return BleMode::Echo;
  if (name == "hangup") return BleMode::HangUp;
  return std::nullopt;
}

}  // namespace

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  Options options;
  std::size_t i = 0;
  auto value_of = [&](const std::string& name,
                      std::string& inline_value) -> std::optional<std::string> {
    if (!inline_value.empty()) return inline_value;
    if (i + 1 >= args.size()) {
      error = name + " needs a value";
      return std::nullopt;
    }
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.rfind("--", 0) != 0) break;
    std::string inline_value;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    if (arg == "--no-ttyS1") {
      options.tty = TtyMode::None;
    } else if (arg == "--ttyS1-file") {
      options.tty = TtyMode::RegularFile;
    } else if (arg == "--dump") {
      options.dump_to_stderr = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--dump-file") {
      const auto value = value_of(arg, inline_value);
      if (!value) return std::nullopt;
      options.dump_file = *value;
    } else if (arg == "--ble-reply") {
      const auto value = value_of(arg, inline_value);
      if (!value) return std::nullopt;
      const auto mode = ble_mode(*value);
      if (!mode) {
        error = "unknown --ble-reply mode '" + *value + "' (mac, none, error, echo or hangup)";
        return std::nullopt;
      }
      options.ble.mode = *mode;
    } else if (arg == "--ble-mac") {
      const auto value = value_of(arg, inline_value);
      if (!value) return std::nullopt;
      if (!is_hex12(*value)) {
        error = "--ble-mac needs twelve hexadecimal digits";
        return std::nullopt;
      }
      options.ble.mac = *value;
    } else if (arg == "--ble-bytes") {
      const auto value = value_of(arg, inline_value);
      if (!value) return std::nullopt;
      const auto bytes = decode_escapes(*value);
      if (!bytes) {
        error = "--ble-bytes: malformed escape in '" + *value + "'";
        return std::nullopt;
      }
      options.ble.mode = BleMode::Bytes;
      options.ble.bytes = *bytes;
    } else if (arg == "--ble-split-ms" || arg == "--ble-drip-ms") {
      const auto value = value_of(arg, inline_value);
      if (!value) return std::nullopt;
      char* end = nullptr;
      const long ms = std::strtol(value->c_str(), &end, 10);
      if (value->empty() || *end != '\0' || ms < 0 || ms > 60000) {
        error = arg + " needs a number of milliseconds (0 to 60000)";
        return std::nullopt;
      }
      (arg == "--ble-split-ms" ? options.ble.split_ms : options.ble.drip_ms) = static_cast<int>(ms);
    } else {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  options.command.assign(args.begin() + static_cast<std::ptrdiff_t>(std::min(i, args.size())),
                         args.end());
  if (options.command.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  return options;
}

}  // namespace boardsim
