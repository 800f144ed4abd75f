// SPDX-License-Identifier: MIT
#include "digest/file_digest.h"

#include <boardkit/digest/md5.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

namespace {

// Reads are 1,024-byte requests; the stream underneath fetches far more per system call so that
// a large file costs few of them.
constexpr size_t kReadRequest = 1024;
constexpr size_t kStreamBufferSize = 64 * 1024;

// The walk saw a regular file, but the entry may have been replaced since: open it without
// following a link and without waiting for a FIFO's writer, and trust only what the open
// descriptor shows.
int open_regular_file(int directory_fd, const char* name) {
  const int fd = openat(directory_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  struct stat status;
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int compute_file_md5(int directory_fd, const char* name, unsigned char* digest) {
  if (name == nullptr || digest == nullptr) {
    return -1;
  }
  const int fd = open_regular_file(directory_fd, name);
  if (fd < 0) {
    return -1;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
    return -1;
  }
  char stream_buffer[kStreamBufferSize];
  setvbuf(file, stream_buffer, _IOFBF, sizeof stream_buffer);

  md5_accumulator acc;
  zeth_MD5_Init(&acc);
  unsigned char chunk[kReadRequest];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
    zeth_MD5_Update(&acc, chunk, got);
  }
  // A read error is not the end of the file: a digest of part of it would pass for the whole.
  const bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    return -1;
  }
  zeth_MD5_Final(digest, &acc);
  return 0;
}
