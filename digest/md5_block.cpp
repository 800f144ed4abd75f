// SPDX-License-Identifier: MIT
// MD5's compression function in portable C++, for every machine without an assembly one.
#include "digest/md5_block.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

constexpr size_t kBlockSize = 64;

// Copying the bytes allows any address, and the swap on big-endian machines gives the same word
// everywhere: 01 23 45 67 loads as 0x67452301.
uint32_t load_le32(const unsigned char* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);  // one unaligned load on x86 and ARMv7
  if constexpr (std::endian::native == std::endian::big) {
    word = __builtin_bswap32(word);
  }
  return word;
}

// Each step is written so that everything not depending on b (the word the previous step
// just produced) can be computed ahead: the 64 steps form one dependency chain through b,
// and only the operations after b is known lengthen it.
template <int shift>
inline void step_f(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a += x + t;
  // Selects bit by bit: where b is 1 the two d terms cancel and c remains, where b is 0 the result
  // is d. That needs one operation fewer than (b & c) | (~b & d).
  a += d ^ (b & (c ^ d));
  a = std::rotl(a, shift) + b;
}

// G(b, c, d) = (b & d) | (c & ~d); the two halves share no bits, so they may be added apart
// and the half without b joins early.
template <int shift>
inline void step_g(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a += x + t;
  a += c & ~d;
  a += b & d;
  a = std::rotl(a, shift) + b;
}

// The brackets around c ^ d matter for speed only: that half can be ready early, leaving a single
// XOR to wait for b.
template <int shift>
inline void step_h(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a += x + t;
  a += b ^ (c ^ d);
  a = std::rotl(a, shift) + b;
}

// Here ~d can be prepared early, while the OR and the XOR with c must both wait for b.
template <int shift>
inline void step_i(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t) {
  a += x + t;
  a += c ^ (b | ~d);
  a = std::rotl(a, shift) + b;
}

// The chaining words live in locals across blocks and are stored back after each one; a
// block_count of 0 leaves the record as it was.
void compress(md5_accumulator* acc, const unsigned char* p, size_t block_count) {
  uint32_t a = acc->chain_a;
  uint32_t b = acc->chain_b;
  uint32_t c = acc->chain_c;
  uint32_t d = acc->chain_d;
  for (; block_count > 0; --block_count, p += kBlockSize) {
    // The whole block is loaded first because the later rounds read its words out of order.
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
      x[i] = load_le32(p + 4 * i);
    }
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

    // The roles rotate instead of the values: successive calls update a, d, c, b, and the word
    // just written is passed as b to the next call. The calls therefore cannot be reordered, and
    // after every four the names are back in place. This round takes the block's words in order.
    step_f<7>(a, b, c, d, x[0], 0xd76aa478);
    step_f<12>(d, a, b, c, x[1], 0xe8c7b756);
    step_f<17>(c, d, a, b, x[2], 0x242070db);
    step_f<22>(b, c, d, a, x[3], 0xc1bdceee);
    step_f<7>(a, b, c, d, x[4], 0xf57c0faf);
    step_f<12>(d, a, b, c, x[5], 0x4787c62a);
    step_f<17>(c, d, a, b, x[6], 0xa8304613);
    step_f<22>(b, c, d, a, x[7], 0xfd469501);
    step_f<7>(a, b, c, d, x[8], 0x698098d8);
    step_f<12>(d, a, b, c, x[9], 0x8b44f7af);
    step_f<17>(c, d, a, b, x[10], 0xffff5bb1);
    step_f<22>(b, c, d, a, x[11], 0x895cd7be);
    step_f<7>(a, b, c, d, x[12], 0x6b901122);
    step_f<12>(d, a, b, c, x[13], 0xfd987193);
    step_f<17>(c, d, a, b, x[14], 0xa679438e);
    step_f<22>(b, c, d, a, x[15], 0x49b40821);

    // From here the word index starts at 1 and advances by 5 modulo 16: 1, 6, 11, 0, 5 and so on,
    // so each word is still used exactly once in the round.
    step_g<5>(a, b, c, d, x[1], 0xf61e2562);
    step_g<9>(d, a, b, c, x[6], 0xc040b340);
    step_g<14>(c, d, a, b, x[11], 0x265e5a51);
    step_g<20>(b, c, d, a, x[0], 0xe9b6c7aa);
    step_g<5>(a, b, c, d, x[5], 0xd62f105d);
    step_g<9>(d, a, b, c, x[10], 0x02441453);
    step_g<14>(c, d, a, b, x[15], 0xd8a1e681);
    step_g<20>(b, c, d, a, x[4], 0xe7d3fbc8);
    step_g<5>(a, b, c, d, x[9], 0x21e1cde6);
    step_g<9>(d, a, b, c, x[14], 0xc33707d6);
    step_g<14>(c, d, a, b, x[3], 0xf4d50d87);
    step_g<20>(b, c, d, a, x[8], 0x455a14ed);
    step_g<5>(a, b, c, d, x[13], 0xa9e3e905);
    step_g<9>(d, a, b, c, x[2], 0xfcefa3f8);
    step_g<14>(c, d, a, b, x[7], 0x676f02d9);
    step_g<20>(b, c, d, a, x[12], 0x8d2a4c8a);

    // The index now starts at 5 and advances by 3 modulo 16: 5, 8, 11, 14, 1.
    step_h<4>(a, b, c, d, x[5], 0xfffa3942);
    step_h<11>(d, a, b, c, x[8], 0x8771f681);
    step_h<16>(c, d, a, b, x[11], 0x6d9d6122);
    step_h<23>(b, c, d, a, x[14], 0xfde5380c);
    step_h<4>(a, b, c, d, x[1], 0xa4beea44);
    step_h<11>(d, a, b, c, x[4], 0x4bdecfa9);
    step_h<16>(c, d, a, b, x[7], 0xf6bb4b60);
    step_h<23>(b, c, d, a, x[10], 0xbebfbc70);
    step_h<4>(a, b, c, d, x[13], 0x289b7ec6);
    step_h<11>(d, a, b, c, x[0], 0xeaa127fa);
    step_h<16>(c, d, a, b, x[3], 0xd4ef3085);
    step_h<23>(b, c, d, a, x[6], 0x04881d05);
    step_h<4>(a, b, c, d, x[9], 0xd9d4d039);
    step_h<11>(d, a, b, c, x[12], 0xe6db99e5);
    step_h<16>(c, d, a, b, x[15], 0x1fa27cf8);
    step_h<23>(b, c, d, a, x[2], 0xc4ac5665);

    // The last round starts at 0 and advances by 7 modulo 16: 0, 7, 14, 5, 12.
    step_i<6>(a, b, c, d, x[0], 0xf4292244);
    step_i<10>(d, a, b, c, x[7], 0x432aff97);
    step_i<15>(c, d, a, b, x[14], 0xab9423a7);
    step_i<21>(b, c, d, a, x[5], 0xfc93a039);
    step_i<6>(a, b, c, d, x[12], 0x655b59c3);
    step_i<10>(d, a, b, c, x[3], 0x8f0ccc92);
    step_i<15>(c, d, a, b, x[10], 0xffeff47d);
    step_i<21>(b, c, d, a, x[1], 0x85845dd1);
    step_i<6>(a, b, c, d, x[8], 0x6fa87e4f);
    step_i<10>(d, a, b, c, x[15], 0xfe2ce6e0);
    step_i<15>(c, d, a, b, x[6], 0xa3014314);
    step_i<21>(b, c, d, a, x[13], 0x4e0811a1);
    step_i<6>(a, b, c, d, x[4], 0xf7537e82);
    step_i<10>(d, a, b, c, x[11], 0xbd3af235);
    step_i<15>(c, d, a, b, x[2], 0x2ad7d2bb);
    step_i<21>(b, c, d, a, x[9], 0xeb86d391);

    // Adds the values from before the block. Each step can be undone when the block is known, so
    // without these sums the whole block transformation could be run backwards. The sums are also
    // the starting values of the next block.
    a += a0;
    b += b0;
    c += c0;
    d += d0;
    acc->chain_a = a;
    acc->chain_b = b;
    acc->chain_c = c;
    acc->chain_d = d;
  }
}

}  // namespace

extern "C" void md5_blocks(md5_accumulator* acc, const void* blocks, size_t block_count) {
  compress(acc, static_cast<const unsigned char*>(blocks), block_count);
}
