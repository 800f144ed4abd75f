// SPDX-License-Identifier: MIT
// A tiny FUSE file system, served by a thread of the test itself, whose reads fail for real:
//   good        regular file "abc"
//   bad         regular file of 10,000 bytes whose reads past the first 4,096 fail with EIO
//   unlistable  directory whose listing fails with EIO
#pragma once

#include <string>

namespace digest_test {

// Mounts the file system on mountpoint and serves it until the process ends. Call inside a
// child process that has its own mount namespace. Returns false (errno set) when mounting fails.
bool serve_faulty_fuse(const std::string& mountpoint);

constexpr unsigned faulty_readable_bytes = 4096;

}  // namespace digest_test
