// SPDX-License-Identifier: MIT
// Absorbs the input in pieces whose sizes the input itself chooses, and compares the digest with
// OpenSSL's digest of the whole input.
#include <boardkit/digest/md5.h>

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) {
    return 0;
  }
  // The first byte seeds the piece sizes; the rest is the message.
  uint32_t seed = data[0];
  const uint8_t* message = data + 1;
  const size_t length = size - 1;

  md5_accumulator acc;
  zeth_MD5_Init(&acc);
  for (size_t offset = 0; offset < length;) {
    seed = seed * 1103515245 + 12345;
    const size_t bound = (seed >> 28) < 4 ? 4 : (seed >> 28) < 12 ? 130 : 4096;
    size_t piece = (seed >> 8) % bound;
    if (piece > length - offset) piece = length - offset;
    zeth_MD5_Update(&acc, piece == 0 ? nullptr : message + offset, piece);
    offset += piece;
  }
  unsigned char ours[16];
  zeth_MD5_Final(ours, &acc);

  unsigned char expected[16];
  unsigned int expected_length = 0;
  EVP_Digest(message, length, expected, &expected_length, EVP_md5(), nullptr);
  if (memcmp(ours, expected, sizeof ours) != 0) {
    abort();
  }
  return 0;
}
