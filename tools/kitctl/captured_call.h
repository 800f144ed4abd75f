// SPDX-License-Identifier: MIT
// Runs a library call with its standard output and error caught, so that a tool can read what
// the library reported before passing it on unchanged.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kitctl {

struct CapturedOutput {
  std::string out;  // what the call wrote to standard output
  std::string err;  // and to standard error
};

// Runs `call` with descriptors 1 and 2 turned to memory files, then writes what it printed to
// the real ones, in that order, unless `pass_on` is false: the caller then passes on what it
// chooses. Nothing when the memory files cannot be made (errno set); the call has not run then.
std::optional<CapturedOutput> run_captured(const std::function<void()>& call, bool pass_on = true);

}  // namespace kitctl
