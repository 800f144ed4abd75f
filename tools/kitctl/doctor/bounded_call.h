// SPDX-License-Identifier: MIT
// Reads that cannot hang kitctl: a file system whose server has stopped (a board process held
// by a debugger, a FUSE or NFS server gone away) makes a read, a stat or an open wait for good,
// and no signal ends that wait. So the looks at such files are made by a child process, which
// is given up on, killed and left behind when it does not answer in time.
//
// One child makes them all: forked at a command's first look, it goes on through the command's
// reading on its own, sending each answer back, and ends at end_bounded_reads(). The command
// then meets each look again and takes the child's answer to it. When the child stops
// answering, that look has timed out, and the next one starts a new child from there. So a
// command pays one fork, not one per read, and its reading must be the same whatever the
// answers' timing: each look has a key (what it is and on what), and a look that differs from
// the child's is made anew.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kitctl::doctor {

// The bytes `job` returns, made by the reading child (see above). Nothing, with `error` set,
// when the child did not answer in time (ETIMEDOUT) or could not be started or ended before
// it answered (its reason, or EIO). An answer may take up to 2 s; once one has timed out the
// file system is taken to be stalled and later answers may take up to 100 ms each, so that a
// command that makes many reads still ends within a few seconds. The child writes nothing to
// standard output or error, and holds neither, so a caller that reads kitctl's output is not
// held by it.
std::optional<std::string> call_bounded(const std::string& key,
                                        const std::function<std::string()>& job, int& error);

// The end of a command's reading: the reading child ends here; the command prints.
void end_bounded_reads();

// A length-prefixed field, as the reading child frames its answers: appended to `out`, or
// taken from the front of `in` (false when `in` does not hold a whole one).
void append_field(std::string& out, std::string_view field);
bool take_field(std::string_view& in, std::string& field);

// What an error of call_bounded or of the call it ran means, as strerror says it; a time-out as
// "timed out (the file system did not answer)".
std::string error_text(int error);

}  // namespace kitctl::doctor
