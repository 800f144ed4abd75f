// SPDX-License-Identifier: MIT
#include "digest/tests/md5_oracle.h"

namespace digest_test {

// Spells a digest as lowercase hex, high half of each byte first, so 0xd4 becomes "d4".
std::string to_hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace digest_test
