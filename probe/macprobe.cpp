// SPDX-License-Identifier: MIT
// macprobe: asks the board's BLE module for its MAC address and prints it.
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/close_stdout.h"
#include "cli/tool_diagnostics.h"
#include "probe/mac_extract.h"
#include "probe/serial_line.h"

namespace {

constexpr char kMacQuery[] = "AT+BLEMAC?";
constexpr std::size_t kReplyBufferSize = 256;
constexpr char kToolName[] = "macprobe";

constexpr char kHelp[] =
    "Usage: macprobe [OPTION]\n"
    "Ask the BLE module behind /dev/ttyS1 (115200 baud) for its MAC address with\n"
    "\"AT+BLEMAC?\" and print it as \"main get ble mac address is ADDRESS\".\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  -V, --version  print the kit's version and exit\n"
    "\n"
    "When the module gives no address, the line ends in \"(null)\".\n"
    "Exit status: 0 the exchange took place; 1 the serial port could not be opened or set\n"
    "up; 2 bad usage.\n";

constexpr option kOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

// The address text lives in `ble_mac` until the next call; null when none was obtained.
// Ends the program with status 1 when the port cannot be opened or set up.
extern "C" char* get_ble_mac_address(void) {
  static char ble_mac[macprobe::kAddressBufferSize];
  std::memset(ble_mac, 0, sizeof ble_mac);

  const int fd = open(macprobe::kSerialDevice, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    std::perror("open");
    std::exit(1);
  }
  if (init_serial(fd) != 0) {
    close(fd);
    std::exit(1);
  }
  char reply[kReplyBufferSize];
  if (send_at_command(fd, kMacQuery, reply, sizeof reply) != 0) return nullptr;
  if (!macprobe::extract_ble_mac(reply, ble_mac)) {
    std::printf("BLE MAC not found\n");
    return nullptr;
  }
  return ble_mac;
}

int main(int argc, char** argv) {
  opterr = 0;
  for (int option; (option = getopt_long(argc, argv, ":hV", kOptions, nullptr)) != -1;) {
    // Only these two: the exchange's output and exit status are the probe's contract.
    if (option == 'h') {
      std::fputs(kHelp, stdout);
      return kit::cli::finish_stdout(kToolName, kit::cli::kExitOk);
    }
    if (option == 'V')
      return kit::cli::finish_stdout(kToolName, kit::cli::print_version(kToolName));
    return kit::cli::option_error(kToolName, option, argv);
  }
  if (optind < argc)
    return kit::cli::usage_error(kToolName, "unexpected argument '%s'", argv[optind]);

  const char* address = get_ble_mac_address();
  // Spelled out: a null handed to %s is undefined, and GCC may turn the call into puts.
  std::printf("main get ble mac address is %s\n", address != nullptr ? address : "(null)");
  return 0;
}
