// SPDX-License-Identifier: MIT
// The BLE module at the far end of the emulated board's ttyS1: listens on a Unix socket for
// qemu's serial chardev and answers on it as boardsim's module does, with the same options,
// logging what it receives in RECEIVED-LOG and what it sends in SENT-LOG.
//   kernelboard-ble SOCKET RECEIVED-LOG SENT-LOG [--ble-reply MODE] [--ble-mac HEX]
//                   [--ble-bytes TEXT] [--ble-split-ms N] [--ble-drip-ms N]
// Runs until SIGTERM or until qemu closes the line.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boardsim/server/ble_module.h"
#include "boardsim/server/options.h"

namespace {

int listen_on(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: kernelboard-ble SOCKET RECEIVED-LOG SENT-LOG [boardsim's --ble-* options]\n",
               stderr);
    return 2;
  }
  std::vector<std::string> args(argv + 4, argv + argc);
  args.insert(args.end(), {"--", "ttyS1"});
  std::string error;
  const auto options = boardsim::parse_options(args, error);
  if (!options) {
    std::fprintf(stderr, "kernelboard-ble: %s\n", error.c_str());
    return 2;
  }

  const int listener = listen_on(argv[1]);
  if (listener < 0) {
    std::fprintf(stderr, "kernelboard-ble: cannot listen on %s: %s\n", argv[1],
                 std::strerror(errno));
    return 1;
  }
  // Until qemu connects there is nothing to tidy: SIGTERM ends the peer as it would any
  // program, so a qemu that never starts cannot leave it waiting for ever.
  const int line = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (line < 0) {
    std::perror("kernelboard-ble: accept");
    return 1;
  }
  // From here on the module's thread runs; a stop signal is waited for, so it stops cleanly.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  boardsim::BoardDevices devices{line, -1};
  boardsim::ChangeLog changes;  // not started: the board's stream records the line itself
  boardsim::BleModule module(devices, argv[2], argv[3], options->ble, changes);
  if (!module.start(error)) {
    std::fprintf(stderr, "kernelboard-ble: %s\n", error.c_str());
    return 1;
  }
  int signal = 0;
  sigwait(&stop_signals, &signal);
  module.stop();
  if (devices.pty_master >= 0) ::close(devices.pty_master);
  return 0;
}
