// SPDX-License-Identifier: MIT
// A small table-free model of the CRC object's computation, written differently from the
// library: one input bit at a time into a 16-bit register, with the bits that leave the
// register collected in a separate upper half.
#pragma once

#include <boardkit/crc/framecheck.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

namespace crc_test {

struct Parameters {
  uint32_t in;
  uint32_t poly;
  uint32_t xorout;
  bool reflect_in;
  bool reflect_out;
};

uint32_t reverse_bits(uint32_t value, int width);

// The full 32-bit ret the library leaves for this frame.
uint32_t reference_ret(const Parameters& parameters, std::span<const uint8_t> frame);

// Objects come from objCreate, so the heap block has exactly the object's size and the
// address sanitizer sees any read past it.
struct FreeObject {
  void operator()(CrcObj* obj) const { std::free(obj); }
};
using Object = std::unique_ptr<CrcObj, FreeObject>;
Object make_initialised_object();

// Loads the parameters (object fields and library-wide switches) and the frame into obj.
void load(CrcObj* obj, const Parameters& parameters, std::span<const uint8_t> frame);

// Restores both reflection switches and the log switch to off when a test ends.
struct SwitchesOff {
  ~SwitchesOff() { _REFIN = _REFOUT = _OPEN_LOG = 0; }
};

}  // namespace crc_test
