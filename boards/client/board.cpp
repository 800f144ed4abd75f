// SPDX-License-Identifier: MIT
#include "boards/client/board.h"

#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "boardsim/protocol/control_request.h"
#include "boardsim/protocol/event_record.h"
#include "boardsim/protocol/state_files.h"

namespace kit::boards {

namespace state = boardsim::state;

namespace {

// Files under the kernel's debugfs. The presence of the input file alone decides whether the code
// below takes the kernel board or the simulated one.
constexpr const char* kKernelBoardInput = "/sys/kernel/debug/kitboard/input";
constexpr const char* kKernelBoardState = "/sys/kernel/debug/kitboard/state";
constexpr const char* kKernelBoardReset = "/sys/kernel/debug/kitboard/reset";

// Hands the whole text over in one write and aborts the program on any failure, so callers have no
// result to check.
void write_control(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  // A failed open also yields -1, which never equals the text's size, so the one check below
  // catches open errors, write errors and short writes.
  const ssize_t n = fd >= 0 ? ::write(fd, text.data(), text.size()) : -1;
  // close may overwrite errno, so the value from open or write is kept for the message.
  const int saved = errno;
  if (fd >= 0) ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) {
    std::fprintf(stderr, "kernelboard: cannot write \"%s\" to %s: %s\n", text.c_str(), path,
                 n < 0 ? std::strerror(saved) : "short write");
    std::abort();
  }
}

// A log that cannot be read gives an empty list, so callers cannot tell it from a log without
// records.
std::vector<std::vector<std::string>> log_records(const char* path) {
  const auto content = read_file(path);
  return content ? state::decode_records(*content) : std::vector<std::vector<std::string>>{};
}

std::vector<std::string> first_fields(const char* path) {
  std::vector<std::string> out;
  for (auto& record : log_records(path))
    if (!record.empty()) out.push_back(std::move(record[0]));
  return out;
}

}  // namespace

// An empty string means the board is there; otherwise the text is the reason to show the user.
std::string unavailable_reason() {
  if (::access(state::kReadyMarker, F_OK) == 0) return {};
  return std::string("not running on the simulated board (") + state::kReadyMarker +
         " is missing): run the test through boardsim";
}

std::vector<SysfsWrite> sysfs_writes() {
  std::vector<SysfsWrite> writes;
  for (auto& record : log_records(state::kSysfsWrites)) {
    // A record without exactly three fields is dropped silently. In the third field, atoi turns
    // text that is not a number into 0.
    if (record.size() != 3) continue;
    writes.push_back({std::move(record[0]), std::move(record[1]), std::atoi(record[2].c_str())});
  }
  return writes;
}

std::vector<std::string> shell_commands() { return first_fields(state::kShellCommands); }

std::vector<std::string> module_requests() { return first_fields(state::kModuleRequests); }

std::vector<std::string> loaded_modules() {
  if (!on_kernel_board()) return first_fields(state::kLoadedModules);
  // The kernel lists the latest module first; the board's own are those with a file in /etc.
  std::vector<std::string> loaded;
  std::istringstream modules(read_file("/proc/modules").value_or(""));
  for (std::string line; std::getline(modules, line);) {
    // The module name ends at the first space: a line "foo 16384 0 - Live" gives "/etc/foo.ko".
    const std::string file = "/etc/" + line.substr(0, line.find(' ')) + ".ko";
    // Inserting at the front reverses the kernel's order, so the list runs from the oldest module
    // to the latest.
    if (::access(file.c_str(), F_OK) == 0) loaded.insert(loaded.begin(), file);
  }
  return loaded;
}

void clear_logs() {
  // truncate empties a log in place and does not create one that is missing; its result is
  // ignored.
  for (const char* log : state::kLogs) ::truncate(log, 0);
}

// Reads until end of file instead of asking for the size, since /proc files report a size of 0. An
// empty file gives an empty string; a failed open or read gives nullopt, even if part of the
// content had arrived.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before any data came, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

void feed_event(int device, std::uint16_t type, std::uint16_t code, std::int32_t value) {
  if (on_kernel_board()) {
    // The kernel board takes the event as decimal text: device 1, EV_REL, REL_X and -1 become "1 2
    // 0 -1".
    write_control(kKernelBoardInput, std::to_string(device) + " " + std::to_string(type) + " " +
                                         std::to_string(code) + " " + std::to_string(value));
    return;
  }
  // This program's own record form: 16 bytes on armhf, 24 on x86_64. A driver ends its report
  // with a SYN_REPORT, as the emulated board's module does; the input core holds the event back
  // until then.
  constexpr std::size_t kSize = sizeof(input_event);
  std::string records = state::event_record(kSize, type, code, value);
  // A caller feeding an EV_SYN event itself gets no second one. Any other event makes two records,
  // 32 bytes on armhf and 48 on x86_64.
  if (type != EV_SYN) records += state::event_record(kSize, EV_SYN, SYN_REPORT, 0);
  const std::string path = "/dev/input/event" + std::to_string(device);
  // A record of the other size would be lost on the reader's side without a word.
  const auto board_size = read_file(state::kRecordSize);
  // When the size file cannot be read, the check is skipped and the write goes ahead.
  if (board_size && std::atoi(board_size->c_str()) != static_cast<int>(kSize)) {
    std::fprintf(stderr,
                 "boardsim: %s: the board takes %d-byte records; this program's %zu-byte record "
                 "is refused (start boardsim with --record-size %zu)\n",
                 path.c_str(), std::atoi(board_size->c_str()), kSize, kSize);
    std::abort();
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // One write of whole records (far below PIPE_BUF): the input core takes them together.
  const ssize_t n = fd >= 0 ? ::write(fd, records.data(), records.size()) : -1;
  const int saved = errno;
  if (fd >= 0) ::close(fd);
  if (n != static_cast<ssize_t>(records.size())) {
    std::fprintf(stderr, "boardsim: cannot feed %s: %s\n", path.c_str(),
                 n < 0 ? std::strerror(saved) : "short write");
    std::abort();
  }
}

// Looked up afresh on each call; nothing is cached.
bool on_kernel_board() { return ::access(kKernelBoardInput, F_OK) == 0; }

// nullopt means either that this is not the kernel board or that its state could not be read.
std::optional<std::string> kernel_board_state() {
  return on_kernel_board() ? read_file(kKernelBoardState) : std::nullopt;
}

void reset_kernel_board() { write_control(kKernelBoardReset, "1"); }

void reset_board() {
  // The kernel board is reset by a write to its debugfs file, and the logs are emptied separately
  // afterwards. The simulated board gets a single control request instead, and a refused one ends
  // the program.
  if (on_kernel_board()) {
    reset_kernel_board();
    clear_logs();
    return;
  }
  std::string error;
  if (!state::request_control(state::kResetRequest, error)) {
    std::fprintf(stderr, "boardsim: cannot reset the board: %s\n", error.c_str());
    std::abort();
  }
}

std::vector<std::string> ble_received() { return first_fields(state::kBleReceived); }

std::vector<std::string> ble_sent() { return first_fields(state::kBleSent); }

}  // namespace kit::boards
