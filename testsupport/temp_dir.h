// SPDX-License-Identifier: MIT
// A test's scratch directory under /tmp, removed with everything below it when the test ends.
#pragma once

#include <string>

namespace testsupport {

class TempDir {
 public:
  // Made as /tmp/<prefix>-XXXXXX, mode 0755 so that a child that drops root can still reach
  // it; a failure to make it fails the test and stops the program.
  explicit TempDir(const std::string& prefix = "kit-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

}  // namespace testsupport
