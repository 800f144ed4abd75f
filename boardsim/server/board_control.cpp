// SPDX-License-Identifier: MIT
#include "boardsim/server/board_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boardsim/protocol/control_request.h"
#include "boardsim/protocol/state_files.h"

namespace boardsim {
namespace {

// A client sends its request as soon as it has connected: one that says nothing for this long
// is dropped, so it cannot hold up the next.
constexpr int kRequestSeconds = 2;

// Root, or whoever started boardsim, may change the board; any other user of it only uses it.
bool may_control(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         (peer.uid == 0 || peer.uid == ::getuid());
}

}  // namespace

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
  const timeval limit{kRequestSeconds, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const std::string answer = answer_to(connection);
  if (!answer.empty()) ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
}

std::string BoardControl::answer_to(int connection) {
  // Read first: a request left unread would reset the connection before the answer came.
  char request[64];
  const ssize_t n = ::recv(connection, request, sizeof request, 0);
  if (n < 0) return "no request came within " + std::to_string(kRequestSeconds) + " s";
  if (n == 0) return {};  // the client left
  if (!may_control(connection))
    return "refused: only root or the user who started the board (uid " +
           std::to_string(::getuid()) + ") may change it";
  const std::string_view text(request, static_cast<std::size_t>(n));
  if (text != state::kResetRequest) return "unknown request '" + std::string(text) + "'";
  std::string error;
  if (!reset_(error)) return "reset failed: " + error;
  return std::string(state::kControlDone);
}

}  // namespace boardsim
