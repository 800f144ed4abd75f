// SPDX-License-Identifier: MIT
// Reads that cannot hang kitctl: a file system whose server has stopped (a board process held
// by a debugger, a FUSE or NFS server gone away) makes a read, a stat or an open wait for good,
// and no signal ends that wait. So each look at such a file is made by a child process, which
// is given up on, killed and left behind when it does not answer in time.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kitctl::doctor {

// Runs `job` in a child process and returns the bytes it returned. Nothing, with `error` set,
// when the child did not answer in time (ETIMEDOUT) or could not be started or ended abnormally
// (its reason, or EIO). The first call waits up to 2 s; once one call has timed out the file
// system is taken to be stalled and later calls wait up to 100 ms each, so that a command that
// makes many reads still ends within a few seconds. The child writes nothing to standard
// output or error, and holds neither, so a caller that reads kitctl's output is not held by it.
std::optional<std::string> call_bounded(const std::function<std::string()>& job, int& error);

// What an error of call_bounded or of the call it ran means, as strerror says it; a time-out as
// "timed out (the file system did not answer)".
std::string error_text(int error);

}  // namespace kitctl::doctor
