// SPDX-License-Identifier: MIT
#include "boardsim/server/board_registry.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "boardsim/common/state_files.h"

namespace boardsim {
namespace {

// On the host, outside every board: the boards see a /run of their own.
constexpr const char* kRegistryDir = "/run/boardsim-boards";

std::string system_error(const std::string& object) { return object + ": " + std::strerror(errno); }

}  // namespace

BoardRegistration::~BoardRegistration() {
  if (fd_ < 0) return;
  ::unlinkat(directory_fd_, name_.c_str(), 0);
  ::close(fd_);
  ::close(directory_fd_);
}

bool BoardRegistration::claim(const std::string& name, std::string& error) {
  if (::mkdir(kRegistryDir, 0755) != 0 && errno != EEXIST) {
    error = system_error(kRegistryDir);
    return false;
  }
  directory_fd_ = ::open(kRegistryDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd_ < 0) {
    error = system_error(kRegistryDir);
    return false;
  }
  const std::string entry = std::string(kRegistryDir) + "/" + name;
  // A board that is just ending may unlink the entry between our open and our lock: then the
  // locked file is no longer the one others find, so open it again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::openat(directory_fd_, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
      const std::string pid = std::to_string(::getpid()) + "\n";
      if (::ftruncate(fd, 0) != 0 || ::write(fd, pid.data(), pid.size()) < 0) {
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
  const int fd = ::open(entry.c_str(), O_RDONLY | O_CLOEXEC);
  // The running board holds the lock; a lock we can take belongs to no board.
  if (fd < 0 || ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    error = "no board of that name is running";
    if (fd >= 0) ::close(fd);
    return false;
  }
  char text[32] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  const long pid = n > 0 ? std::strtol(text, nullptr, 10) : 0;
  const std::string namespace_path = "/proc/" + std::to_string(pid) + "/ns/mnt";
  const int ns = pid > 0 ? ::open(namespace_path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (ns < 0) {
    error = "cannot be entered: " + system_error(namespace_path);
    return false;
  }
  const bool entered = ::setns(ns, CLONE_NEWNS) == 0 && ::chdir("/") == 0;
  if (!entered) error = "cannot be entered: " + system_error("setns");
  ::close(ns);
  if (entered && !inside_board()) {
    error = "the board is still starting";
    return false;
  }
  return entered;
}

bool inside_board() { return ::access(state::kReadyMarker, F_OK) == 0; }

}  // namespace boardsim
