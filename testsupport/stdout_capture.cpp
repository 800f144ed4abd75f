// SPDX-License-Identifier: MIT
#include "testsupport/stdout_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace testsupport {

// Points descriptor 1 at a temporary file and reads back what landed there. text() and the
// destructor both end the capture through restore(), which acts only once.
StdoutCapture::StdoutCapture() : file_(std::tmpfile()) {
  if (file_ == nullptr) {
    std::perror("StdoutCapture: tmpfile");
    std::abort();
  }
  // Text buffered before the capture must leave first, or it would land in the file.
  std::fflush(stdout);
  saved_ = ::dup(STDOUT_FILENO);
  ::dup2(::fileno(file_), STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  restore();
  std::fclose(file_);
}

std::size_t StdoutCapture::written() const {
  struct stat status {};
  ::fstat(::fileno(file_), &status);
  return static_cast<std::size_t>(status.st_size);
}

std::string StdoutCapture::text() {
  restore();
  std::string captured;
  std::rewind(file_);
  for (int c; (c = std::fgetc(file_)) != EOF;) captured.push_back(static_cast<char>(c));
  return captured;
}

void StdoutCapture::restore() {
  if (saved_ < 0) return;
  // Flushed while descriptor 1 is still the file, so that buffered output counts as captured.
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  saved_ = -1;
}

}  // namespace testsupport
