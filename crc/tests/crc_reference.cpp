// SPDX-License-Identifier: MIT
#include "crc/tests/crc_reference.h"

#include <cstdio>

namespace crc_test {

uint32_t reverse_bits(uint32_t value, int width) {
  uint32_t reversed = 0;
  // Bits are taken lowest first and pushed in at the bottom, so the first one taken ends highest:
  // 0x01 at width 8 becomes 0x80.
  for (int bit = 0; bit < width; ++bit) reversed = (reversed << 1) | ((value >> bit) & 1u);
  return reversed;
}

uint32_t reference_ret(const Parameters& p, std::span<const uint8_t> frame) {
  // The register is kept as two 16-bit halves and fed one data bit at a time, unlike figResult,
  // which XORs in whole bytes.
  uint32_t low = p.in & 0xFFFFu;
  uint32_t high = p.in >> 16;
  for (uint8_t byte : frame) {
    const uint32_t data = p.reflect_in ? reverse_bits(byte, 8) : byte;
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t feedback = ((low >> 15) ^ (data >> bit)) & 1u;
      low = (low << 1) & 0xFFFFu;
      // The feedback bit equals the one leaving bit 15 in figResult, where the data byte is
      // already mixed in.
      high = ((high << 1) | feedback) & 0xFFFFu;
      if (feedback) {
        low ^= p.poly & 0xFFFFu;
        high ^= p.poly >> 16;
      }
    }
  }
  const uint32_t reg = p.reflect_out ? reverse_bits(low, 16) : (high << 16) | low;
  return reg ^ p.xorout;
}

Object make_initialised_object() {
  Object obj(objCreate());
  if (!obj) {
    std::fputs("objCreate returned null\n", stderr);
    std::abort();
  }
  objINIT(obj.get());
  return obj;
}

void load(CrcObj* obj, const Parameters& p, std::span<const uint8_t> frame) {
  setObjIn(obj, p.in);
  setObjPoly(obj, p.poly);
  setObjXorOut(obj, p.xorout);
  setREFIN(p.reflect_in ? 1 : 0);
  setREFOUT(p.reflect_out ? 1 : 0);
  // Bytes beyond the frame keep their old contents; the length set below excludes them.
  for (size_t i = 0; i < frame.size(); ++i) setBitData(obj, static_cast<int32_t>(i), frame[i]);
  setLength(obj, static_cast<int32_t>(frame.size()));
}

}  // namespace crc_test
