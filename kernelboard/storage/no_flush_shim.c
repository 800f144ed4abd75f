// SPDX-License-Identifier: MIT
// For the power-cut test's control only, never shipped: preloaded into a manifest run, it
// turns every flush into a no-op and opens files without synchronous writes, so the run
// returns with its manifest still in the page cache. A power-cut test that passes with it
// cannot tell a durable manifest from a lost one.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <unistd.h>

int fsync(int fd) { return fd < 0 ? -1 : 0; }
int fdatasync(int fd) { return fd < 0 ? -1 : 0; }
int syncfs(int fd) { return fd < 0 ? -1 : 0; }
void sync(void) {}

static int without_sync(int flags) { return flags & ~(O_SYNC | O_DSYNC); }

// The library's opens, whichever of glibc's names it binds.
#define OPEN_AT(name)                                                               \
  int name(int dir, const char* path, int flags, ...) {                             \
    int (*real)(int, const char*, int, ...) = dlsym(RTLD_NEXT, "openat64");         \
    va_list args;                                                                   \
    va_start(args, flags);                                                          \
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0; \
    va_end(args);                                                                   \
    return real(dir, path, without_sync(flags), mode);                              \
  }
OPEN_AT(openat)
OPEN_AT(openat64)

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return openat64(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  return openat64(AT_FDCWD, path, flags, mode);
}
int __openat64_2(int dir, const char* path, int flags) { return openat64(dir, path, flags); }
