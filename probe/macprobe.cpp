// SPDX-License-Identifier: MIT
// macprobe: asks the board's BLE module for its MAC address and prints it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "probe/mac_extract.h"
#include "probe/serial_line.h"

namespace {

constexpr char kMacQuery[] = "AT+BLEMAC?";
constexpr std::size_t kReplyBufferSize = 256;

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

int main() {
  const char* address = get_ble_mac_address();
  // Spelled out: a null handed to %s is undefined, and GCC may turn the call into puts.
  std::printf("main get ble mac address is %s\n", address != nullptr ? address : "(null)");
  return 0;
}
