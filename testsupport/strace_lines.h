// SPDX-License-Identifier: MIT
// Reading what `strace -f` wrote.
#pragma once

#include <string>

namespace testsupport {

// The trace with every call whole on one line: when another traced thread or process runs
// while a call waits, strace splits the call into "PID call(args <unfinished ...>" and, later,
// "PID <... call resumed>rest"; the two halves are joined where the first one stood.
std::string join_strace_lines(const std::string& trace);

}  // namespace testsupport
