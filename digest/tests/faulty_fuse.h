// SPDX-License-Identifier: MIT
// Tiny FUSE file systems, served by a thread of the test itself, that fail for real.
#pragma once

#include <string>

namespace digest_test {

// Both mount their file system on mountpoint and serve it until the process ends. Call them
// inside a child process that has its own mount namespace. They return false (errno set) when
// mounting fails.

// Reads fail:
//   good        regular file "abc"
//   bad         regular file of 10,000 bytes whose reads past the first 4,096 fail with EIO
//   unlistable  directory whose listing fails with EIO
bool serve_faulty_fuse(const std::string& mountpoint);

// Writes stop short and cuts fail:
//   manifest    writable regular file, empty at first. A write takes only the bytes in front of
//               the first "torn" in its data, and fails with EIO when "torn" begins it. A cut
//               (a truncation) fails with EIO when the bytes it would remove hold "stuck".
//               A write holding "lost" keeps all its bytes yet fails with EIO, as a page cache
//               keeps the data of a write its medium failed.
bool serve_torn_write_fuse(const std::string& mountpoint);

constexpr unsigned kFaultyReadableBytes = 4096;

}  // namespace digest_test
