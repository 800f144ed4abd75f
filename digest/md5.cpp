// SPDX-License-Identifier: MIT
#include <boardkit/digest/md5.h>
#include "common/export.h"
#include "digest/md5_block.h"

#include <cstddef>
#include <cstring>

// The host reads and writes this record directly, so its 32-bit ARM layout is fixed.
static_assert(offsetof(md5_accumulator, chain_a) == 0);
static_assert(offsetof(md5_accumulator, chain_d) == 12);
static_assert(offsetof(md5_accumulator, bit_count_low) == 16);
static_assert(offsetof(md5_accumulator, bit_count_high) == 20);
static_assert(offsetof(md5_accumulator, pending_block) == 24);
static_assert(offsetof(md5_accumulator, pending_len) == 88);
// Six 4-byte words end at 24, the 64-byte block ends at 88 and the last word at 92, so the record
// has no padding; moving or widening a field stops the build.
static_assert(sizeof(md5_accumulator) == 92);
static_assert(alignof(md5_accumulator) == 4);

namespace {

constexpr size_t kBlockSize = 64;

// Shifting makes the byte order independent of the machine: 0x67452301 is stored as 01 23 45 67.
void store_le32(unsigned char* p, uint32_t word) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<unsigned char>(word >> (8 * i));
  }
}

}  // namespace

extern "C" {

KIT_API void md5_block_data_order(md5_accumulator* acc, const void* blocks, size_t block_count) {
  md5_blocks(acc, blocks, block_count);
}

KIT_API int zeth_MD5_Init(md5_accumulator* acc) {
  std::memset(acc, 0, sizeof *acc);
  acc->chain_a = 0x67452301;
  acc->chain_b = 0xefcdab89;
  acc->chain_c = 0x98badcfe;
  acc->chain_d = 0x10325476;
  return 1;
}

KIT_API int zeth_MD5_Update(md5_accumulator* acc, const void* data, size_t len) {
  if (len == 0) {
    return 1;
  }
  auto* p = static_cast<const unsigned char*>(data);

  // The count is kept in bits modulo 2^32. A sum below the old value means it wrapped: 0xfffffff8
  // plus one byte (8 bits) gives 0 and carries one into the high word.
  const uint32_t low = acc->bit_count_low + (static_cast<uint32_t>(len) << 3);
  if (low < acc->bit_count_low) {
    ++acc->bit_count_high;
  }
  // Adds the bits that the shift by 3 pushed out of the low word: 0x20000000 bytes add 0 there and
  // 1 here.
  acc->bit_count_high += static_cast<uint32_t>(static_cast<uint64_t>(len) >> 29);
  acc->bit_count_low = low;

  const size_t held = acc->pending_len;
  if (held != 0) {
    const size_t room = kBlockSize - held;
    // Strictly less, so input that just fills the block (60 held, 4 new) is transformed now and
    // pending_len never rests at 64.
    if (len < room) {
      std::memcpy(acc->pending_block + held, p, len);
      acc->pending_len = static_cast<uint32_t>(held + len);
      return 1;
    }
    std::memcpy(acc->pending_block + held, p, room);
    md5_blocks(acc, acc->pending_block, 1);
    p += room;
    len -= room;
    acc->pending_len = 0;
    std::memset(acc->pending_block, 0, kBlockSize);
  }

  if (len >= kBlockSize) {
    const size_t whole = len / kBlockSize;
    md5_blocks(acc, p, whole);
    p += whole * kBlockSize;
    len %= kBlockSize;
  }

  // The buffer is empty whenever this is reached, so the tail goes to its start.
  if (len > 0) {
    std::memcpy(acc->pending_block, p, len);
    acc->pending_len = static_cast<uint32_t>(len);
  }
  return 1;
}

KIT_API int zeth_MD5_Final(unsigned char* digest, md5_accumulator* acc) {
  size_t n = acc->pending_len;
  acc->pending_block[n++] = 0x80;
  // n already counts the 0x80 byte. With 55 bytes held it is 56 and the length still fits behind
  // it; with 56 held it is 57, so this block is zero-filled and the length goes into another.
  if (n > 56) {
    std::memset(acc->pending_block + n, 0, kBlockSize - n);
    md5_blocks(acc, acc->pending_block, 1);
    n = 0;
  }
  std::memset(acc->pending_block + n, 0, 56 - n);
  store_le32(acc->pending_block + 56, acc->bit_count_low);
  store_le32(acc->pending_block + 60, acc->bit_count_high);
  md5_blocks(acc, acc->pending_block, 1);

  acc->pending_len = 0;
  std::memset(acc->pending_block, 0, kBlockSize);

  store_le32(digest, acc->chain_a);
  store_le32(digest + 4, acc->chain_b);
  store_le32(digest + 8, acc->chain_c);
  store_le32(digest + 12, acc->chain_d);
  return 1;
}

}  // extern "C"
