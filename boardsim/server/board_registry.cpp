// SPDX-License-Identifier: MIT
#include "boardsim/server/board_registry.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "boardsim/protocol/state_files.h"

namespace boardsim {
namespace {

// On the host, outside every board: the boards see a /run of their own. Only its owner (root,
// who alone runs boards) may read or lock an entry, so no one else can keep a name alive.
constexpr const char* kRegistryDir = "/run/boardsim-boards";
constexpr const char* kNoBoard = "no board of that name is running";

std::string system_error(const std::string& object) { return object + ": " + std::strerror(errno); }

// The clock tick after boot at which the process behind `proc` (an open /proc/PID) started;
// 0 when it cannot be read. A pid is reused once its process has died, a start time is not:
// the two together name one process.
std::uint64_t start_time(int proc) {
  const int fd = ::openat(proc, "stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  // The name (field 2) may hold blanks and parentheses: the fields are counted after its end.
  const std::string_view stat(text, static_cast<std::size_t>(n));
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) return 0;
  std::istringstream fields{std::string(stat.substr(name_end + 1))};
  std::string field;
  for (int number = 3; number <= 22; ++number)
    if (!(fields >> field)) return 0;
  return std::strtoull(field.c_str(), nullptr, 10);
}

// What an entry holds: the board's pid and start time.
std::string identity_of_this_process() {
  const std::string proc_path = "/proc/" + std::to_string(::getpid());
  const int proc = ::open(proc_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::uint64_t started = proc >= 0 ? start_time(proc) : 0;
  if (proc >= 0) ::close(proc);
  return std::to_string(::getpid()) + " " + std::to_string(started) + "\n";
}

// Opens /proc/PID of the board an entry names: the same process (pid and start time) and the
// entry's owner. -1 when that process is gone, whatever now has its pid.
int open_board_process(int entry, std::string& error) {
  char text[64] = {};
  const ssize_t n = ::read(entry, text, sizeof text - 1);
  long pid = 0;
  std::uint64_t started = 0;
  struct stat owner {};
  if (n <= 0 || std::sscanf(text, "%ld %" SCNu64, &pid, &started) != 2 || pid <= 0 ||
      started == 0 || ::fstat(entry, &owner) != 0) {
    error = kNoBoard;
    return -1;
  }
  const std::string proc_path = "/proc/" + std::to_string(pid);
  const int proc = ::open(proc_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat process {};
  if (proc < 0 || start_time(proc) != started || ::fstat(proc, &process) != 0 ||
      process.st_uid != owner.st_uid) {
    error = kNoBoard;
    if (proc >= 0) ::close(proc);
    return -1;
  }
  return proc;
}

}  // namespace

BoardRegistration::~BoardRegistration() {
  if (fd_ < 0) return;
  ::unlinkat(directory_fd_, name_.c_str(), 0);
  ::close(fd_);
  ::close(directory_fd_);
}

bool BoardRegistration::claim(const std::string& name, std::string& error) {
  if (::mkdir(kRegistryDir, 0700) != 0 && errno != EEXIST) {
    error = system_error(kRegistryDir);
    return false;
  }
  directory_fd_ = ::open(kRegistryDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat directory {};
  if (directory_fd_ < 0 || ::fstat(directory_fd_, &directory) != 0) {
    error = system_error(kRegistryDir);
    return false;
  }
  if (directory.st_uid != ::geteuid()) {
    error = std::string(kRegistryDir) + ": belongs to uid " + std::to_string(directory.st_uid);
    return false;
  }
  // A folder made by an older boardsim was open to everyone.
  if (::fchmod(directory_fd_, 0700) != 0) {
    error = system_error(kRegistryDir);
    return false;
  }
  const std::string entry = std::string(kRegistryDir) + "/" + name;
  // A board that is just ending may unlink the entry between our open and our lock: then the
  // locked file is no longer the one others find, so open it again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd =
        ::openat(directory_fd_, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = system_error(entry);
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      error =
          errno == EWOULDBLOCK ? "a board of that name is already running" : system_error(entry);
      ::close(fd);
      return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) == 0 && status.st_nlink > 0) {
      const std::string identity = identity_of_this_process();
      if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0 ||
          ::write(fd, identity.data(), identity.size()) < 0) {
        error = system_error(entry);
        ::close(fd);
        return false;
      }
      fd_ = fd;
      name_ = name;
      return true;
    }
    ::close(fd);
  }
  error = entry + ": keeps vanishing";
  return false;
}

bool enter_named_board(const std::string& name, std::string& error) {
  const std::string entry = std::string(kRegistryDir) + "/" + name;
  const int fd = ::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ENOENT ? std::string(kNoBoard) : "cannot be entered: " + system_error(entry);
    return false;
  }
  // The running board holds the lock; a lock we can take belongs to no board.
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    error = kNoBoard;
    ::close(fd);
    return false;
  }
  const int proc = open_board_process(fd, error);
  ::close(fd);
  if (proc < 0) return false;
  // The children of this process (`exec`) become processes of the board and end with it.
  const int ns = ::openat(proc, "ns/mnt", O_RDONLY | O_CLOEXEC);
  const int pid_ns = ::openat(proc, "ns/pid_for_children", O_RDONLY | O_CLOEXEC);
  ::close(proc);
  if (ns < 0 || pid_ns < 0) {
    error = "cannot be entered: " + system_error("ns");
    if (ns >= 0) ::close(ns);
    if (pid_ns >= 0) ::close(pid_ns);
    return false;
  }
  const bool entered =
      ::setns(ns, CLONE_NEWNS) == 0 && ::chdir("/") == 0 && ::setns(pid_ns, CLONE_NEWPID) == 0;
  if (!entered) error = "cannot be entered: " + system_error("setns");
  ::close(ns);
  ::close(pid_ns);
  if (entered && !inside_board()) {
    error = "the board is still starting";
    return false;
  }
  return entered;
}

bool inside_board() { return ::access(state::kReadyMarker, F_OK) == 0; }

}  // namespace boardsim
