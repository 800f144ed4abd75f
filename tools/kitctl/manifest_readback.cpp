// SPDX-License-Identifier: MIT
#include "tools/kitctl/manifest_readback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace kitctl {
namespace {

// O_DIRECT wants the buffer, the offsets and the lengths aligned to the logical block size;
// a page covers every block size a board's storage has.
constexpr size_t kAlignment = 4096;
constexpr size_t kChunk = 64 * 1024;

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

// Whole file into `text`; false with errno set on a read error or past the limit.
bool read_all(int fd, std::string& text) {
  std::unique_ptr<char, FreeDeleter> buffer(
      static_cast<char*>(std::aligned_alloc(kAlignment, kChunk)));
  if (!buffer) return false;
  text.clear();
  for (;;) {
    const ssize_t got = read(fd, buffer.get(), kChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(buffer.get(), static_cast<size_t>(got));
    if (text.size() > kManifestReadLimit) {
      errno = EFBIG;
      return false;
    }
  }
}

int open_for_reading(const char* path, int extra) {
  // Non-blocking, so that a FIFO put in the file's place cannot hold the check.
  return open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | extra);
}

// Where direct reads are refused: the file's clean cached pages are dropped first, so the
// read goes to the medium for them. Its lines were written synchronously, so all are clean.
bool read_through_cache(int fd, std::string& text) {
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  return read_all(fd, text);
}

}  // namespace

ReadBack read_back_manifest(const char* path) {
  ReadBack result;
  int fd = open_for_reading(path, O_DIRECT);
  result.from_storage = fd >= 0;
  if (fd < 0 && errno == EINVAL) fd = open_for_reading(path, 0);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    result.regular = false;
    close(fd);
    return result;
  }
  bool read = result.from_storage ? read_all(fd, result.text) : read_through_cache(fd, result.text);
  if (!read && errno == EINVAL && result.from_storage) {
    // The file system took the flag at open but refuses direct reads.
    close(fd);
    result.from_storage = false;
    fd = open_for_reading(path, 0);
    read = fd >= 0 && read_through_cache(fd, result.text);
  }
  result.ok = read;
  result.error = read ? 0 : errno;
  if (fd >= 0) close(fd);
  return result;
}

}  // namespace kitctl
