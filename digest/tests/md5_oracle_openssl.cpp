// SPDX-License-Identifier: MIT
#include "digest/tests/md5_oracle.h"

#include <openssl/evp.h>

namespace digest_test {

// Computes the reference digest with OpenSSL in one call, so no splitting into pieces can affect
// it.
Digest oracle_md5(const std::vector<uint8_t>& message) {
  Digest digest{};
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_md5(), nullptr);
  return digest;
}

}  // namespace digest_test
