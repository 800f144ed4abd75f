// SPDX-License-Identifier: MIT
// The object's fields: defaults, the buffer, stores by index and the setters.
#include "crc/tests/crc_reference.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// Compares the full buffer, so a stray byte anywhere in it fails the check; passing {} as expected
// means all zeros.
void expect_buffer_is(const CrcObj& obj,
                      const std::array<uint8_t, FRAMECHECK_BUFFER_SIZE>& expected) {
  EXPECT_EQ(std::memcmp(obj.rxBuffer, expected.data(), expected.size()), 0);
}

TEST(Object, InitSetsEveryFieldOverWhateverWasThere) {
  crc_test::Object obj(objCreate());
  ASSERT_NE(obj, nullptr);
  // The fill gives each field a nonzero start, so one that objINIT skipped would show up instead
  // of passing on memory that happened to be zero.
  std::memset(obj.get(), 0x5C, sizeof(CrcObj));
  objINIT(obj.get());
  EXPECT_EQ(obj->in, 0xFFFFu);
  EXPECT_EQ(obj->poly, 0x1021u);
  EXPECT_EQ(obj->xorout, 0xFFFFu);
  EXPECT_EQ(obj->ret, 0u);
  EXPECT_EQ(obj->length, 0);
  expect_buffer_is(*obj, {});
}

TEST(Object, SettersStoreAll32Bits) {
  auto obj = crc_test::make_initialised_object();
  setObjIn(obj.get(), 0xABCDEF01);
  setObjPoly(obj.get(), 0x80000001);
  setObjXorOut(obj.get(), 0xFFFFFFFF);
  // A negative length is stored as given; the setter does not clamp it.
  setLength(obj.get(), -5);
  EXPECT_EQ(obj->in, 0xABCDEF01u);
  EXPECT_EQ(obj->poly, 0x80000001u);
  EXPECT_EQ(obj->xorout, 0xFFFFFFFFu);
  EXPECT_EQ(obj->length, -5);
}

TEST(Object, BufferInitClearsOnlyTheBuffer) {
  auto obj = crc_test::make_initialised_object();
  setObjIn(obj.get(), 0x11112222);
  setObjPoly(obj.get(), 0x33334444);
  setObjXorOut(obj.get(), 0x55556666);
  setLength(obj.get(), 77);
  // The values run from 0xFF down to 0xB0 at index 79, so no byte is zero before the clear.
  for (int32_t i = 0; i < FRAMECHECK_BUFFER_SIZE; ++i) setBitData(obj.get(), i, 0xFF - i);
  obj->ret = 0x77778888;

  bufferINIT(obj.get());
  expect_buffer_is(*obj, {});
  EXPECT_EQ(obj->in, 0x11112222u);
  EXPECT_EQ(obj->poly, 0x33334444u);
  EXPECT_EQ(obj->xorout, 0x55556666u);
  EXPECT_EQ(obj->ret, 0x77778888u);
  EXPECT_EQ(obj->length, 77);
}

TEST(Object, SetBitDataStoresTheLowByteAtIndexesZeroTo79Only) {
  auto obj = crc_test::make_initialised_object();
  std::array<uint8_t, FRAMECHECK_BUFFER_SIZE> expected{};

  setBitData(obj.get(), 0, 0x1FF);
  expected[0] = 0xFF;
  setBitData(obj.get(), 79, 0x12345678);
  expected[79] = 0x78;
  setBitData(obj.get(), 40, -2);
  expected[40] = 0xFE;
  // The untouched bytes must still be zero, which relies on the object starting with a cleared
  // buffer.
  expect_buffer_is(*obj, expected);

  // The whole object is compared, not just the buffer, because an unchecked index of -1 would land
  // in the last byte of length, directly before rxBuffer.
  const CrcObj before = *obj;
  for (int32_t index : {80, 81, 1000, INT32_MAX, -1, -80, INT32_MIN})
    setBitData(obj.get(), index, 0xAA);
  EXPECT_EQ(std::memcmp(&before, obj.get(), sizeof(CrcObj)), 0)
      << "a refused index changed the object";
}

}  // namespace
