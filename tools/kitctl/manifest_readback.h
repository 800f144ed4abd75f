// SPDX-License-Identifier: MIT
// The manifest as its medium holds it, read back after a run.
#pragma once

#include <string>

namespace kitctl {

struct ReadBack {
  bool ok = false;
  int error = 0;              // errno when not ok
  bool from_storage = false;  // read past the page cache (O_DIRECT)
  bool regular = true;        // false: a FIFO, device or socket, which is not read at all
  std::string text;
};

// Larger than the longest manifest: 256 lines of at most 2,082 bytes.
inline constexpr size_t kManifestReadLimit = 1 << 20;

// Reads the file at `path` with O_DIRECT where its file system allows it, so that lines the
// page cache still shows but the medium lost are not taken for written; elsewhere it drops the
// file's clean cached pages first and reads it normally. A file that is not regular is not
// read (a FIFO would block or swallow what it gives).
ReadBack read_back_manifest(const char* path);

}  // namespace kitctl
