// SPDX-License-Identifier: MIT
#include "boardsim/server/ble_module.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "boardsim/protocol/state_files.h"

namespace boardsim {

namespace {
constexpr std::string_view kMacRequest = "AT+BLEMAC?";
// What the module's thread is woken for, as bytes on its wake pipe.
constexpr char kStop = 's';
constexpr char kReset = 'r';
}  // namespace

BleModule::BleModule(BoardDevices& line, std::string received_log, std::string sent_log,
                     BleReplyOptions reply, ChangeLog& changes)
    : line_(line),
      changes_(changes),
      received_log_(std::move(received_log)),
      sent_log_(std::move(sent_log)),
      reply_(std::move(reply)) {}

BleModule::~BleModule() { stop(); }

bool BleModule::start(std::string& error) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  received_fd_ = ::open(received_log_.c_str(), kFlags, 0644);
  sent_fd_ = ::open(sent_log_.c_str(), kFlags, 0644);
  if (received_fd_ < 0 || sent_fd_ < 0 || ::pipe2(wake_pipe_, O_CLOEXEC) != 0 ||
      (line_.pty_slave >= 0 && ::tcgetattr(line_.pty_slave, &boot_settings_) != 0)) {
    error = "BLE module: " + std::string(std::strerror(errno));
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void BleModule::stop() {
  if (thread_.joinable()) {
    if (::write(wake_pipe_[1], &kStop, 1) < 0) std::perror("boardsim: BLE module");
    thread_.join();
  }
  for (int& fd : wake_pipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  for (int* fd : {&received_fd_, &sent_fd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

bool BleModule::reset(std::string& error) {
  if (!thread_.joinable()) return true;  // no line, no module
  std::unique_lock hold(reset_lock_);
  const unsigned done = resets_ + 1;
  if (::write(wake_pipe_[1], &kReset, 1) < 0) {
    error = std::string("BLE module: ") + std::strerror(errno);
    return false;
  }
  reset_done_.wait(hold, [&] { return resets_ >= done; });
  error = reset_error_;
  return error.empty();
}

// On the module's thread, which alone uses the master side.
std::string BleModule::restore_line() {
  if (line_.pty_slave < 0) return {};  // a line that is no pseudo-terminal of ours
  std::string error;
  if (line_.pty_master < 0 && !reopen_serial_line(line_, error)) return error;
  if (::tcsetattr(line_.pty_slave, TCSANOW, &boot_settings_) != 0 ||
      ::tcflush(line_.pty_slave, TCIOFLUSH) != 0 || ::tcflush(line_.pty_master, TCIOFLUSH) != 0)
    return std::string("/dev/ttyS1: ") + std::strerror(errno);
  return {};
}

std::string BleModule::reply_to(const BleReplyOptions& reply, const std::string& request_line) {
  if (request_line.find(kMacRequest) == std::string::npos) return {};
  switch (reply.mode) {
    case BleMode::kMac:
      return "BLEMAC:" + reply.mac + "\n";
    case BleMode::kError:
      return "ERROR\r\n";
    case BleMode::kEcho:
      return request_line;
    case BleMode::kBytes:
      return reply.bytes;
    case BleMode::kNone:
    case BleMode::kHangUp:
      return {};
  }
  return {};
}

void BleModule::run() {
  std::string pending;
  char buf[4096];
  for (;;) {
    // After a hang-up the master is closed (-1, which poll skips) until a reset.
    pollfd fds[2] = {{line_.pty_master, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) {
      char wake = kStop;
      if (::read(wake_pipe_[0], &wake, 1) != 1 || wake == kStop) return;
      pending.clear();
      std::string error = restore_line();
      std::lock_guard hold(reset_lock_);
      reset_error_ = std::move(error);
      ++resets_;
      reset_done_.notify_all();
      continue;
    }
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(line_.pty_master, buf, sizeof buf);
    if (n <= 0) {
      // No slave is open (boardsim keeps one, so this is transient): do not spin. On the
      // emulated board the line is a socket, and a board that stops before it has read all of
      // a reply resets it: the line has hung up, which is no fault of the module's.
      const bool hung_up = n < 0 && errno == ECONNRESET;
      if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
        if (!hung_up) std::perror("boardsim: BLE module");
        ::close(line_.pty_master);
        line_.pty_master = -1;
      }
      ::usleep(10000);
      continue;
    }
    changes_.record("ble-received", {{"bytes", std::string(buf, static_cast<std::size_t>(n))}});
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      if (reply_.mode == BleMode::kHangUp && line.find(kMacRequest) != std::string::npos) {
        // Closing the master side hangs the line up for whoever holds /dev/ttyS1.
        ::close(line_.pty_master);
        line_.pty_master = -1;
        pending.clear();
        break;
      }
      answer(reply_to(reply_, line));
    }
    // Logged once handled: whoever sees the chunk in the log sees its answer in the other.
    log(received_fd_, std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

void BleModule::log(int fd, std::string_view bytes) {
  const std::string record = state::encode_record({bytes});
  if (::write(fd, record.data(), record.size()) < 0) std::perror("boardsim: BLE log");
}

void BleModule::answer(const std::string& reply) {
  if (reply.empty()) return;
  if (reply_.drip_ms > 0) {
    // A dripping answer may outlast the command; the board's end (or a reset) must not wait
    // for it.
    for (const char byte : reply) {
      write_all(&byte, 1);
      if (woken_within(reply_.drip_ms)) return;
    }
    return;
  }
  if (reply_.split_ms <= 0 || reply.size() < 2) {
    write_all(reply.data(), reply.size());
    return;
  }
  const std::size_t half = reply.size() / 2;
  write_all(reply.data(), half);
  if (woken_within(reply_.split_ms)) return;
  write_all(reply.data() + half, reply.size() - half);
}

bool BleModule::woken_within(int milliseconds) {
  pollfd stop{wake_pipe_[0], POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&stop, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

void BleModule::write_all(const char* data, std::size_t size) {
  log(sent_fd_, std::string_view(data, size));
  changes_.record("ble-sent", {{"bytes", std::string(data, size)}});
  while (size > 0) {
    const ssize_t n = ::write(line_.pty_master, data, size);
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
