// SPDX-License-Identifier: MIT
// An MD5 independent of the library's own, to check it against.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace digest_test {

using Digest = std::array<unsigned char, 16>;

// Digest of message by the oracle this build has (OpenSSL on the PC, md5sum elsewhere).
Digest oracle_md5(const std::vector<uint8_t>& message);

std::string to_hex(const Digest& digest);

}  // namespace digest_test
