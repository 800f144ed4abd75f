// SPDX-License-Identifier: MIT
// boardsim's control socket: its address, which the board listens on, and the client side, for
// `boardsim reset` and the test-side client.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "boardsim/protocol/state_files.h"

namespace boardsim::state {

inline sockaddr_un control_socket_address() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, kControlSocket, sizeof address.sun_path - 1);
  return address;
}

// Sends `request` to the running board and waits until it has been carried out; false (with
// `error` set) when the board cannot be reached or refused the request.
inline bool request_control(std::string_view request, std::string& error) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const sockaddr_un address = control_socket_address();
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
    error = std::string(kControlSocket) + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  char answer[512];
  ssize_t n;
  do {
    n = ::recv(fd, answer, sizeof answer, 0);
  } while (n < 0 && errno == EINTR);
  const int saved = errno;
  ::close(fd);
  if (n < 0) {
    error = std::string(kControlSocket) + ": " + std::strerror(saved);
    return false;
  }
  const std::string_view text(answer, static_cast<std::size_t>(n));
  if (text == kControlDone) return true;
  error = n == 0 ? std::string("the board ended before it answered") : std::string(text);
  return false;
}

}  // namespace boardsim::state
