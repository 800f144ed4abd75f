// SPDX-License-Identifier: MIT
#include "testsupport/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

// Plain reads until the end, so that sysfs attributes and FUSE files read as the kit reads them.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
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

std::string read_text(const std::string& path) { return read_file(path).value_or(""); }

}  // namespace testsupport
