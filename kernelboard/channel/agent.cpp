// SPDX-License-Identifier: MIT
// kernelboard-agent: runs in the emulated board and answers the host's requests on the
// request channel's ports (channel.h), one process per port, one request at a time each.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "kernelboard/channel/channel.h"

namespace {

using kernelboard::channel::encode_frame;
using kernelboard::channel::FrameReader;
using kernelboard::channel::FrameType;
using kernelboard::channel::Request;

// The board's character devices of the channel's ports, found by their names.
std::vector<std::string> channel_ports() {
  std::vector<std::string> ports;
  DIR* dir = ::opendir("/sys/class/virtio-ports");
  if (dir == nullptr) return ports;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream name_file(std::string("/sys/class/virtio-ports/") + entry->d_name + "/name");
    std::string name;
    if (std::getline(name_file, name) && name.starts_with(kernelboard::channel::kPortPrefix))
      ports.push_back(std::string("/dev/") + entry->d_name);
  }
  ::closedir(dir);
  return ports;
}

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

class PortServer {
 public:
  // `children` is a signalfd for SIGCHLD.
  PortServer(int port, int children) : port_(port), children_(children) {}

  [[noreturn]] void serve() {
    for (;;) {
      const std::optional<Request> request = wait_for_request();
      if (request) run(*request);
    }
  }

 private:
  // Reads what the host sent; false when no host is connected (read gives 0 then).
  bool receive() {
    char bytes[4096];
    const ssize_t n = ::read(port_, bytes, sizeof bytes);
    if (n > 0) input_.add(bytes, static_cast<std::size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
  }

  // With no host connected, the port reads as ended at once; the driver signals SIGIO when a
  // host connects (the bound is a second check should a signal be missed).
  void wait_for_host() {
    input_.clear();
    sigset_t io;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    const timespec bound = {0, 250'000'000};
    ::sigtimedwait(&io, nullptr, &bound);
  }

  std::optional<Request> wait_for_request() {
    for (;;) {
      while (std::optional<kernelboard::channel::Frame> frame = input_.next()) {
        if (frame->type != FrameType::kRequest) continue;
        if (std::optional<Request> request = kernelboard::channel::decode_request(frame->payload))
          return request;
      }
      if (!receive()) wait_for_host();
    }
  }

  void send(FrameType type, std::string_view payload) {
    // A host that has gone takes nothing: qemu drops what comes for no connection.
    kernelboard::channel::write_all(port_, encode_frame(type, payload));
  }

  [[noreturn]] static void start_command(const Request& request, int out, int err) {
    // Killing the group ends the whole command, not only its first process.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (::chdir(request.folder.c_str()) != 0) ::chdir("/");
    std::vector<char*> argv;
    for (const std::string& word : request.words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    const int error = errno;
    std::fprintf(stderr, "kernelboard: %s: %s\n", argv[0], std::strerror(error));
    ::_exit(error == ENOENT ? 127 : 126);
  }

  void run(const Request& request) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    const pid_t child = ::fork();
    if (child == 0) start_command(request, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (child < 0) {
      ::close(out[0]);
      ::close(err[0]);
      return;
    }
    ::setpgid(child, child);
    send(FrameType::kAccepted, request.id);

    pollfd fds[4] = {
        {port_, POLLIN, 0}, {out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {children_, POLLIN, 0}};
    const FrameType kinds[3] = {FrameType::kStdout, FrameType::kStdout, FrameType::kStderr};
    int status = -1;
    bool host_gone = false;
    while (!host_gone && (status < 0 || fds[1].fd >= 0 || fds[2].fd >= 0)) {
      // Once the command has ended, what it left in the pipes is read without waiting: a
      // process it started in the background may hold them open for good.
      if (::poll(fds, 4, status < 0 ? -1 : 0) == 0) break;
      for (int i = 1; i <= 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char bytes[16384];
        const ssize_t n = ::read(fds[i].fd, bytes, sizeof bytes);
        if (n > 0) {
          send(kinds[i], std::string_view(bytes, static_cast<std::size_t>(n)));
        } else if (n == 0 || errno != EINTR) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
        }
      }
      if (fds[3].revents != 0) {
        signalfd_siginfo info;
        while (::read(children_, &info, sizeof info) > 0) {
        }
        int raw = 0;
        if (status < 0 && ::waitpid(child, &raw, WNOHANG) == child) status = status_code(raw);
      }
      // The host hung up (or a new one sent a request over it): the command is cancelled.
      if (fds[0].revents != 0) {
        receive();
        host_gone = true;
      }
    }
    for (int i = 1; i <= 2; ++i)
      if (fds[i].fd >= 0) ::close(fds[i].fd);
    if (host_gone) {
      ::kill(-child, SIGKILL);
      if (status < 0) ::waitpid(child, nullptr, 0);
      return;
    }
    // What the command left running in the background stays, as after a shell's command.
    send(FrameType::kStatus, std::to_string(status));
  }

 private:
  int port_;
  int children_;
  FrameReader input_;
};

[[noreturn]] void serve_port(const std::string& path) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int port = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (port < 0) {
    std::fprintf(stderr, "kernelboard-agent: %s: %s\n", path.c_str(), std::strerror(errno));
    ::_exit(1);
  }
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGIO);
  sigaddset(&blocked, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
  ::fcntl(port, F_SETOWN, ::getpid());
  ::fcntl(port, F_SETFL, ::fcntl(port, F_GETFL) | O_ASYNC);
  sigset_t child_signal;
  sigemptyset(&child_signal);
  sigaddset(&child_signal, SIGCHLD);
  PortServer(port, ::signalfd(-1, &child_signal, SFD_NONBLOCK | SFD_CLOEXEC)).serve();
}

}  // namespace

int main() {
  const std::vector<std::string> ports = channel_ports();
  if (ports.empty()) {
    std::fputs("kernelboard-agent: the board has no request channel\n", stderr);
    return 1;
  }
  for (const std::string& port : ports)
    if (::fork() == 0) serve_port(port);
  while (::wait(nullptr) > 0 || errno == EINTR) {
  }
  return 1;
}
