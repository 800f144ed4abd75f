// SPDX-License-Identifier: MIT
// Standard output (file descriptor 1) sent into a temporary file while a capture lives.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace testsupport {

// No assertion may report while a capture is open: GoogleTest writes to standard output too.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // The bytes that have reached the file so far, without flushing the stdout stream: what the
  // code under test wrote through to the descriptor itself.
  std::size_t written() const;
  // Flushes stdout, ends the capture and returns all that was written.
  std::string text();

 private:
  void restore();
  std::FILE* file_;
  int saved_ = -1;
};

}  // namespace testsupport
