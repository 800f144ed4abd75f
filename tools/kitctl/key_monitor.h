// SPDX-License-Identifier: MIT
// `kitctl keys [--count N] [--timeout SECONDS]`: starts tarnel's two readers and prints each
// key value as it arrives, with a time stamp and its meaning, until SIGINT or SIGTERM (or
// after N values, or when SECONDS pass first).
#pragma once

#include <span>
#include <string>

namespace kitctl {

// `args` starts at the word "keys". Returns the exit status.
int key_monitor(std::span<char*> args, const std::string& search_path);

}  // namespace kitctl
