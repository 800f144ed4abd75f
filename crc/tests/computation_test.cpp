// SPDX-License-Identifier: MIT
// The computation: full 32-bit register behaviour against the reference model, the length
// limits, and the library-wide switches.
#include "crc/tests/crc_reference.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <random>

namespace {

using crc_test::Parameters;
using crc_test::reference_ret;

constexpr uint8_t kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
// The same register settings that objINIT writes, with both reflections off.
constexpr Parameters kDefaults = {0xFFFF, 0x1021, 0xFFFF, false, false};

TEST(Computation, CheckInputKeepsShiftedOutBitsInTheUpperHalf) {
  crc_test::SwitchesOff restore;
  // The model is pinned to a literal first, so a mistake in it is not blamed on the library.
  ASSERT_EQ(reference_ret(kDefaults, kCheckInput), 0x4B91D64Eu)
      << "the reference model itself is off";

  auto obj = crc_test::make_initialised_object();
  crc_test::load(obj.get(), kDefaults, kCheckInput);
  figResult(obj.get());
  EXPECT_EQ(obj->ret, 0x4B91D64Eu);
  EXPECT_EQ(getResult(obj.get()), 0xD64E);
  EXPECT_EQ(excObjResult(obj.get()), 0x4ED6);
  // Asked twice on purpose: a swap done in place would give 0xD64E back the second time.
  EXPECT_EQ(excObjResult(obj.get()), 0x4ED6);
  EXPECT_EQ(obj->ret, 0x4B91D64Eu) << "reading the result must not change ret";

  // The register starts from in, not from the previous ret, so the object needs no reset between
  // computations.
  figResult(obj.get());
  EXPECT_EQ(obj->ret, 0x4B91D64Eu) << "a second computation of an unchanged object differs";

  setREFIN(1);
  setREFOUT(1);
  figResult(obj.get());
  EXPECT_EQ(obj->ret, 0x0000906Eu) << "output reflection leaves the upper half zero";
}

TEST(Computation, UpperBitsOfTheParametersNeverReachTheChecksum) {
  crc_test::SwitchesOff restore;
  // Each case puts nonzero bits above bit 15 of at least one parameter while the low halves stay
  // at the defaults, so the checksum must stay the same for a given reflection setting.
  const Parameters cases[] = {
      {0xABCDFFFF, 0x1021, 0xFFFF, false, false},
      {0xFFFF, 0x1021, 0x5A5AFFFF, false, false},
      {0xABCDFFFF, 0xFFFF1021, 0x1234FFFF, false, false},
      {0xABCDFFFF, 0xFFFF1021, 0xFFFF, true, true},
  };
  auto obj = crc_test::make_initialised_object();
  for (const Parameters& p : cases) {
    crc_test::load(obj.get(), p, kCheckInput);
    figResult(obj.get());
    SCOPED_TRACE(testing::Message()
                 << std::hex << "in " << p.in << " poly " << p.poly << " xorout " << p.xorout);
    EXPECT_EQ(getResult(obj.get()), p.reflect_in ? 0x906E : 0xD64E);
    // The whole of ret is compared as well, since without output reflection those upper bits do
    // show in its upper half.
    EXPECT_EQ(obj->ret, reference_ret(p, kCheckInput));
  }
}

TEST(Computation, RandomParametersSwitchesAndFramesMatchTheReferenceModel) {
  crc_test::SwitchesOff restore;
  // A fixed seed makes a failing round repeatable.
  std::mt19937 random(20260216);
  // Both ends are included, so empty and completely full frames can occur.
  std::uniform_int_distribution<int> length_of(0, FRAMECHECK_BUFFER_SIZE);
  std::array<uint8_t, FRAMECHECK_BUFFER_SIZE> frame{};

  // One object throughout, never cleared: bytes left past the length by earlier frames must
  // not count.
  auto obj = crc_test::make_initialised_object();
  for (int round = 0; round < 3000; ++round) {
    // Braced initialisers are evaluated left to right, so the draws always land in the same
    // fields; function arguments would give no such order.
    const Parameters p = {static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
                          static_cast<uint32_t>(random()), (random() & 1) != 0,
                          (random() & 1) != 0};
    const auto length = static_cast<size_t>(length_of(random));
    for (size_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(random());
    const std::span<const uint8_t> used(frame.data(), length);

    crc_test::load(obj.get(), p, used);
    figResult(obj.get());
    ASSERT_EQ(obj->ret, reference_ret(p, used))
        << std::hex << "round " << std::dec << round << " in " << std::hex << p.in << " poly "
        << p.poly << " xorout " << p.xorout << " refin " << p.reflect_in << " refout "
        << p.reflect_out << " length " << std::dec << length;
  }
}

TEST(Computation, LengthOutsideTheBufferIsHeldToZeroOrEighty) {
  crc_test::SwitchesOff restore;
  std::array<uint8_t, FRAMECHECK_BUFFER_SIZE> frame{};
  // Since 7 is odd, the products differ modulo 256 and all 80 bytes are distinct: 0xA5, 0xA2, 0xAB
  // and so on.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(0xA5 ^ (i * 7));

  for (const bool reflect_out : {false, true}) {
    const Parameters p = {0x1234ABCD, 0x8005, 0x0F0F0F0F, false, reflect_out};
    const uint32_t empty = reference_ret(p, {});
    const uint32_t full = reference_ret(p, frame);
    // With no bytes the register is still in. Unreflected, 0x1234ABCD ^ 0x0F0F0F0F gives
    // 0x1D3BA4C2; reflected, 0xABCD reverses to 0xB3D5, the upper half is lost, and the result is
    // 0x0F0FBCDA.
    ASSERT_EQ(empty,
              (reflect_out ? crc_test::reverse_bits(0xABCD, 16) : 0x1234ABCDu) ^ 0x0F0F0F0Fu);

    const struct {
      int32_t length;
      uint32_t ret;
    } cases[] = {{0, empty}, {-1, empty},  {INT32_MIN, empty}, {80, full},
                 {81, full}, {1000, full}, {INT32_MAX, full}};
    for (const auto& c : cases) {
      auto obj = crc_test::make_initialised_object();
      crc_test::load(obj.get(), p, frame);
      // Must follow load, which sets the length to the frame's 80 bytes.
      setLength(obj.get(), c.length);
      figResult(obj.get());
      SCOPED_TRACE(testing::Message() << "length " << c.length << " refout " << reflect_out);
      EXPECT_EQ(obj->ret, c.ret);
      EXPECT_EQ(obj->length, c.length) << "the computation must leave length as set";
    }
  }
}

TEST(Computation, ReflectionSwitchesActForEveryObjectAndAreReadWhenUsed) {
  crc_test::SwitchesOff restore;
  auto first = crc_test::make_initialised_object();
  auto second = crc_test::make_initialised_object();
  crc_test::load(first.get(), kDefaults, kCheckInput);
  crc_test::load(second.get(), kDefaults, kCheckInput);

  // Set after both loads, because load writes the switches from its parameters and would turn them
  // off again.
  setREFIN(1);
  setREFOUT(1);
  figResult(first.get());
  figResult(second.get());
  EXPECT_EQ(getResult(first.get()), 0x906E);
  EXPECT_EQ(getResult(second.get()), 0x906E);

  // A host may write the switches directly; the next computation follows them.
  _REFIN = 0;
  // Any nonzero value means on, so 7 here and -1 below must act just like 1.
  _REFOUT = 7;
  figResult(first.get());
  EXPECT_EQ(getResult(first.get()), 0x726B);
  _REFIN = -1;
  _REFOUT = 0;
  figResult(second.get());
  EXPECT_EQ(getResult(second.get()), 0x7609);
}

TEST(Reversal, ReversesTheBitOrderOfEveryValue) {
  EXPECT_EQ(refin(0x01), 0x80);
  EXPECT_EQ(refin(0x12), 0x48);
  EXPECT_EQ(refout(0x0001), 0x8000);
  EXPECT_EQ(refout(0x1234), 0x2C48);
  // The counter is wider than the value tested: a uint8_t would wrap from 255 to 0 and the loop
  // would never end.
  for (uint32_t byte = 0; byte <= 0xFF; ++byte)
    ASSERT_EQ(refin(static_cast<uint8_t>(byte)), crc_test::reverse_bits(byte, 8)) << byte;
  for (uint32_t value = 0; value <= 0xFFFF; ++value)
    ASSERT_EQ(refout(static_cast<uint16_t>(value)), crc_test::reverse_bits(value, 16)) << value;
}

}  // namespace
