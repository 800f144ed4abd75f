// SPDX-License-Identifier: MIT
#include "kernelboard/panel/kernel_board_link.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "boards/panel/change_log_entry.h"

extern char** environ;

namespace kernelboard {
namespace {

// A request to the board takes the channel's round trip; one that takes this long has failed.
constexpr int kFeedTimeoutMs = 10000;

double wall_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Starts `argv` with its standard output on `output` (-1: /dev/null) and its standard input
// from /dev/null, with no signal blocked (the panel blocks those that end it); its pid, or -1.
pid_t spawn(const std::vector<std::string>& argv, int output) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output >= 0)
    posix_spawn_file_actions_adddup2(&actions, output, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, words[0], &actions, &attributes, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return failed == 0 ? pid : -1;
}

std::string pwm_dir(const std::string& channel) {
  return "/sys/class/pwm/pwmchip0/pwm" + channel + "/";
}
std::string gpio_dir(const std::string& line) { return "/sys/class/gpio/gpio" + line + "/"; }

constexpr const char* kBacklightFile = "/sys/class/disp/disp/attr/lcdbl";

// The board's own module is no input driver.
constexpr const char* kBoardModule = "kitboard";

}  // namespace

KernelBoardLink::KernelBoardLink(std::string control, std::string client, std::string board)
    : control_(std::move(control)), client_(std::move(client)), board_(std::move(board)) {
  // The backlight starts at 0 and the stream says so only once it changes.
  files_[kBacklightFile] = "0\n";
}

KernelBoardLink::~KernelBoardLink() {
  if (follower_ > 0) {
    ::kill(follower_, SIGTERM);
    ::waitpid(follower_, nullptr, 0);
  }
  if (stream_fd_ >= 0) ::close(stream_fd_);
}

bool KernelBoardLink::start(std::string& error) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  follower_ = spawn({control_, client_, "events", "--board", board_, "--follow"}, fds[1]);
  ::close(fds[1]);
  stream_fd_ = fds[0];
  if (follower_ < 0) {
    error = control_ + ": cannot be started";
    return false;
  }
  ::fcntl(stream_fd_, F_SETFL, O_NONBLOCK);
  return true;
}

std::optional<std::string> KernelBoardLink::read_file(const std::string& path) {
  const auto found = files_.find(path);
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> KernelBoardLink::loaded_modules() {
  return {modules_.begin(), modules_.end()};
}

bool KernelBoardLink::feed(const std::string& device, std::uint16_t type, std::uint16_t code,
                           std::int32_t value, std::string& error) {
  const pid_t pid = spawn({control_, client_, "feed", "--board", board_, device,
                           std::to_string(type), std::to_string(code), std::to_string(value)},
                          -1);
  if (pid < 0) {
    error = control_ + ": cannot be started";
    return false;
  }
  int status = 0;
  for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 5) {
    if (waited >= kFeedTimeoutMs) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      error = "the board did not answer within 10 s";
      return false;
    }
    ::usleep(5000);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = "kernelboard feed failed";
  return false;
}

void KernelBoardLink::apply(const boardsim::state::Change& change) {
  const auto field = [&](std::string_view key) { return change.field(key).value_or(""); };
  if (change.kind == "gpio") {
    const std::string dir = gpio_dir(field("line"));
    if (field("exported") == "1") {
      files_[dir + "direction"] = field("direction") + "\n";
      files_[dir + "value"] = field("value") + "\n";
    } else {
      files_.erase(dir + "direction");
      files_.erase(dir + "value");
    }
  } else if (change.kind == "pwm") {
    const std::string dir = pwm_dir(field("channel"));
    for (const char* name : {"enable", "polarity", "period", "duty_cycle"}) {
      if (field("exported") == "1")
        files_[dir + name] = field(name) + "\n";
      else
        files_.erase(dir + name);
    }
  } else if (change.kind == "backlight") {
    files_[kBacklightFile] = field("level") + "\n";
  } else if (change.kind == "module" && field("name") != kBoardModule) {
    if (field("loaded") == "1")
      modules_.insert(field("name"));
    else
      modules_.erase(field("name"));
  } else if (change.kind == "reset") {
    // Every line and channel back to not exported, and the backlight at 0: the module's reset
    // writes no line of its own for them.
    files_.clear();
    files_[kBacklightFile] = "0\n";
  }
}

bool KernelBoardLink::collect_changes(std::vector<board_panel::LogEntry>& log) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(stream_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) ended_ = true;  // the follower ends when the board stops
    if (n <= 0) break;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
  const double now = wall_ms();
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    const auto change =
        boardsim::state::parse_change_line(std::string_view(pending_).substr(start, end - start));
    if (!change) continue;
    // The stream counts from the board's boot on its own clock; a line can have come no
    // sooner than it was written, so the earliest boot its arrival allows is the best guess.
    const double boot = now - static_cast<double>(change->micros) / 1e3;
    if (!have_boot_ || boot < boot_ms_) boot_ms_ = boot;
    have_boot_ = true;
    apply(*change);
    if (auto entry = board_panel::change_log_entry(*change)) {
      entry->time_ms = boot_ms_ + static_cast<double>(change->micros) / 1e3;
      log.push_back(std::move(*entry));
    }
  }
  pending_.erase(0, start);
  return !ended_;
}

}  // namespace kernelboard
