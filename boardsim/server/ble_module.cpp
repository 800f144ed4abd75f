// SPDX-License-Identifier: MIT
#include "boardsim/server/ble_module.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "boardsim/common/state_files.h"

namespace boardsim {

namespace {
constexpr std::string_view kMacRequest = "AT+BLEMAC?";
}

BleModule::BleModule(int master_fd, std::string log_path, BleReplyOptions reply)
    : master_fd_(master_fd), log_path_(std::move(log_path)), reply_(std::move(reply)) {}

BleModule::~BleModule() { stop(); }

bool BleModule::start(std::string& error) {
  log_fd_ = ::open(log_path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log_fd_ < 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) {
    error = "BLE module: " + std::string(std::strerror(errno));
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void BleModule::stop() {
  if (thread_.joinable()) {
    const char byte = 0;
    if (::write(stop_pipe_[1], &byte, 1) < 0) std::perror("boardsim: BLE module");
    thread_.join();
  }
  for (int& fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (log_fd_ >= 0) ::close(log_fd_);
  log_fd_ = -1;
}

std::string BleModule::reply_to(const BleReplyOptions& reply, const std::string& request_line) {
  if (request_line.find(kMacRequest) == std::string::npos) return {};
  switch (reply.mode) {
    case BleMode::Mac:
      return "BLEMAC:" + reply.mac + "\n";
    case BleMode::Error:
      return "ERROR\r\n";
    case BleMode::Echo:
      return request_line;
    case BleMode::Bytes:
      return reply.bytes;
    case BleMode::None:
    case BleMode::HangUp:
      return {};
  }
  return {};
}

void BleModule::run() {
  std::string pending;
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{master_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(master_fd_, buf, sizeof buf);
    if (n <= 0) {
      // No slave is open (boardsim keeps one, so this is transient): do not spin.
      if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) return;
      ::usleep(10000);
      continue;
    }
    const std::string chunk =
        state::encode_record({std::string_view(buf, static_cast<std::size_t>(n))});
    if (::write(log_fd_, chunk.data(), chunk.size()) < 0) std::perror("boardsim: BLE log");
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      if (reply_.mode == BleMode::HangUp && line.find(kMacRequest) != std::string::npos) {
        // Closing the master side hangs the line up for whoever holds /dev/ttyS1.
        ::close(master_fd_);
        return;
      }
      answer(reply_to(reply_, line));
    }
  }
}

void BleModule::answer(const std::string& reply) {
  if (reply.empty()) return;
  if (reply_.drip_ms > 0) {
    // A dripping answer may outlast the command; the board's end must not wait for it.
    for (const char byte : reply) {
      write_all(&byte, 1);
      if (stop_requested_within(reply_.drip_ms)) return;
    }
    return;
  }
  if (reply_.split_ms <= 0 || reply.size() < 2) {
    write_all(reply.data(), reply.size());
    return;
  }
  const std::size_t half = reply.size() / 2;
  write_all(reply.data(), half);
  ::usleep(static_cast<useconds_t>(reply_.split_ms) * 1000);
  write_all(reply.data() + half, reply.size() - half);
}

bool BleModule::stop_requested_within(int milliseconds) {
  pollfd stop{stop_pipe_[0], POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&stop, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

void BleModule::write_all(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(master_fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::perror("boardsim: BLE module reply");
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace boardsim
