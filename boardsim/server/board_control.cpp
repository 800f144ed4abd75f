// SPDX-License-Identifier: MIT
#include "boardsim/server/board_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boardsim/common/control_request.h"
#include "boardsim/common/state_files.h"

namespace boardsim {

BoardControl::BoardControl(Reset reset) : reset_(std::move(reset)) {}

BoardControl::~BoardControl() { stop(); }

bool BoardControl::start(std::string& error) {
  listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const sockaddr_un address = state::control_socket_address();
  ::unlink(state::kControlSocket);
  if (listener_ < 0 ||
      ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(state::kControlSocket, 0666) != 0 || ::listen(listener_, 8) != 0 ||
      ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    error = std::string(state::kControlSocket) + ": " + std::strerror(errno);
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void BoardControl::stop() {
  if (thread_.joinable()) {
    const char byte = 0;
    if (::write(stop_pipe_[1], &byte, 1) < 0) std::perror("boardsim: control");
    thread_.join();
  }
  for (int* fd : {&listener_, &stop_pipe_[0], &stop_pipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// One request at a time: a reset runs to its end before the next request is read.
void BoardControl::run() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    serve(connection);
    ::close(connection);
  }
}

void BoardControl::serve(int connection) {
  char request[64];
  const ssize_t n = ::recv(connection, request, sizeof request, 0);
  if (n <= 0) return;
  std::string answer(state::kControlDone);
  std::string error;
  if (std::string_view(request, static_cast<std::size_t>(n)) != state::kResetRequest)
    answer = "unknown request '" + std::string(request, static_cast<std::size_t>(n)) + "'";
  else if (!reset_(error))
    answer = "reset failed: " + error;
  ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
}

}  // namespace boardsim
