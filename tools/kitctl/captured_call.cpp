// SPDX-License-Identifier: MIT
#include "tools/kitctl/captured_call.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace kitctl {
namespace {

// A descriptor saved and turned to a memory file; put back by restore().
class Redirection {
 public:
  explicit Redirection(int target) : target_(target) {}
  ~Redirection() {
    // Covers the early return in run_captured: if the second stream cannot be redirected, the
    // first is still put back.
    restore();
    if (memory_ >= 0) close(memory_);
  }
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

  bool begin() {
    memory_ = memfd_create("kitctl-capture", MFD_CLOEXEC);
    if (memory_ < 0) return false;
    saved_ = dup(target_);
    // The copy dup2 makes does not inherit close-on-exec, so programs started by the call write
    // into the memory file as well.
    return saved_ >= 0 && dup2(memory_, target_) == target_;
  }

  void restore() {
    // -1 means nothing is left to put back, so the destructor may call this again after an
    // explicit restore.
    if (saved_ < 0) return;
    dup2(saved_, target_);
    close(saved_);
    saved_ = -1;
  }

  std::string contents() const {
    std::string text;
    char buffer[8192];
    for (off_t offset = 0;;) {
      // Writing through the duplicated descriptor has moved the shared file offset to the end;
      // pread reads from its own offset, starting at 0.
      const ssize_t got = pread(memory_, buffer, sizeof buffer, offset);
      if (got <= 0) return text;
      text.append(buffer, static_cast<size_t>(got));
      offset += got;
    }
  }

 private:
  int target_;
  int memory_ = -1;
  int saved_ = -1;
};

}  // namespace

std::optional<CapturedOutput> run_captured(const std::function<void()>& call, bool pass_on) {
  // Text still buffered from before the call would otherwise be flushed into the memory file and
  // pass for the call's output.
  std::fflush(stdout);
  std::fflush(stderr);
  Redirection out(STDOUT_FILENO);
  Redirection err(STDERR_FILENO);
  if (!out.begin() || !err.begin()) return std::nullopt;
  call();
  // Must come before restore(), or what the call left in the stdio buffers would go to the real
  // streams and be missing from the capture.
  std::fflush(stdout);
  std::fflush(stderr);
  out.restore();
  err.restore();
  CapturedOutput captured{out.contents(), err.contents()};
  if (!pass_on) return captured;
  std::fwrite(captured.out.data(), 1, captured.out.size(), stdout);
  std::fwrite(captured.err.data(), 1, captured.err.size(), stderr);
  return captured;
}

}  // namespace kitctl
