// SPDX-License-Identifier: MIT
// The folder of the running program, for the files installed beside it or relative to it.
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

namespace kit::cli {

// The folder /proc/self/exe names, or "." when it cannot be read.
inline std::string program_directory() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  self[n] = '\0';
  std::string path = self;
  return path.substr(0, path.rfind('/'));
}

}  // namespace kit::cli
