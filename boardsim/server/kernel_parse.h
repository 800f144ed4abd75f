// SPDX-License-Identifier: MIT
// How the kernel's sysfs attributes parse what is written to them (kstrto* and sysfs_streq),
// with the board's 32-bit long, so the simulated attributes accept and refuse exactly the
// texts the real ones do.
#pragma once

#include <cstdint>
#include <string_view>

namespace boardsim {

// Unsigned parse of kstrtoull: optional '+', base 0 picks 0x.. hex, 0.. octal or decimal,
// one trailing line feed allowed. Returns 0, -EINVAL or -ERANGE.
int kstrtoull(std::string_view text, unsigned base, std::uint64_t& out);
// kstrtoll: as above with an optional '-'.
int kstrtoll(std::string_view text, unsigned base, std::int64_t& out);
// The 32-bit forms (unsigned int and unsigned long / int and long on the board).
int kstrtou32(std::string_view text, unsigned base, std::uint32_t& out);
int kstrtos32(std::string_view text, unsigned base, std::int32_t& out);

// sysfs_streq: equal, ignoring one trailing line feed on the written text.
bool sysfs_streq(std::string_view written, std::string_view word);

}  // namespace boardsim
