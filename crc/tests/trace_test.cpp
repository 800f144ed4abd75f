// SPDX-License-Identifier: MIT
// Trace lines on standard output, compared byte for byte.
#include "crc/tests/crc_reference.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/files.h"
#include "testsupport/stdout_capture.h"

namespace {

using testsupport::read_text;
using testsupport::StdoutCapture;

// The capture starts before openLog and ends after closeLog, so the expected file covers the
// complete life of one computation, object creation included. It relies on the reflection switches
// being off at the start.
TEST(Trace, OneWholeFrameLineForLine) {
  crc_test::SwitchesOff restore;
  const std::string expected = read_text(FRAMECHECK_TEST_DATA "/check-frame.trace");
  ASSERT_FALSE(expected.empty());

  StdoutCapture capture;
  openLog();
  crc_test::Object obj(objCreate());
  objINIT(obj.get());
  const char digits[] = "123456789";
  // The loop stops at nine, which keeps the string's terminating zero out of the frame.
  for (int32_t i = 0; i < 9; ++i) setBitData(obj.get(), i, digits[i]);
  setLength(obj.get(), 9);
  figResult(obj.get());
  const uint16_t plain = getResult(obj.get());
  const uint16_t swapped = excObjResult(obj.get());
  closeLog();
  const std::string printed = capture.text();

  EXPECT_EQ(printed, expected);
  EXPECT_EQ(plain, 0xD64E);
  // The same result with its two bytes exchanged: 0xD64E becomes 0x4ED6.
  EXPECT_EQ(swapped, 0x4ED6);
}

// Eleven bytes so the remaining count reaches "a", with both reflections on and upper bits in
// the initial value: the byte lines show the reflected byte and the register lines all 32 bits.
TEST(Trace, ReflectedFrameLineForLine) {
  crc_test::SwitchesOff restore;
  const std::string expected = read_text(FRAMECHECK_TEST_DATA "/reflected-frame.trace");
  ASSERT_FALSE(expected.empty());
  const uint8_t frame[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
  const crc_test::Parameters parameters = {0xABCD1234, 0x1021, 0xFFFF, true, true};
  auto obj = crc_test::make_initialised_object();
  // Loading happens before the log is switched on, so the captured text holds only what figResult
  // prints.
  crc_test::load(obj.get(), parameters, frame);

  StdoutCapture capture;
  openLog();
  figResult(obj.get());
  const std::string printed = capture.text();

  EXPECT_EQ(printed, expected);
  // Checks all 32 bits against the bitwise model, so the result does not rest on the stored trace
  // alone.
  EXPECT_EQ(obj->ret, crc_test::reference_ret(parameters, frame));
}

// Each call decides whether to print from the switch as it was on entry: openLog tests it before
// setting it, closeLog before clearing it. Four calls therefore give two lines.
TEST(Trace, SwitchLinesAppearOnlyWhileTheLogIsOn) {
  crc_test::SwitchesOff restore;
  StdoutCapture capture;
  openLog();   // log was off: silent
  openLog();   // already on: prints
  closeLog();  // on: prints, then off
  closeLog();  // off: silent
  const std::string printed = capture.text();
  EXPECT_EQ(printed, "======enter openLog.\n======enter closeLog.\n");
}

TEST(Trace, StoresAndRefusalsByIndex) {
  crc_test::SwitchesOff restore;
  auto obj = crc_test::make_initialised_object();
  StdoutCapture capture;
  openLog();
  // The trace shows the whole argument in hex, not the stored byte: 0x1FF prints as 1ff although
  // the buffer keeps ff, and -1 prints as ffffffff.
  setBitData(obj.get(), 0, 0x1FF);
  setBitData(obj.get(), 79, -1);
  setBitData(obj.get(), 80, 1);
  // A negative index prints the entry line but no message, unlike index 80, which is reported as
  // too large.
  setBitData(obj.get(), -3, 1);
  setLength(obj.get(), -7);
  // With a length of -7 no byte or register lines appear, only the entry line and a ret of 0.
  figResult(obj.get());
  const std::string printed = capture.text();
  EXPECT_EQ(printed,
            "======enter setBitData.\nobj->rxBuffer[0] = 1ff;\n"
            "======enter setBitData.\nobj->rxBuffer[79] = ffffffff;\n"
            "======enter setBitData.\nthe index:80 too large.\n"
            "======enter setBitData.\n"
            "======enter setLength.\nobj->length:-7\n"
            "======enter figResult.\nobj->ret:0\n");
}

// Walks through accepted and refused stores, the computation, the byte swap and the clear without
// ever opening the log; closeLog must stay silent too when the log is already off.
TEST(Trace, NothingIsPrintedWhileTheLogIsOff) {
  crc_test::SwitchesOff restore;
  StdoutCapture capture;
  crc_test::Object obj(objCreate());
  objINIT(obj.get());
  setBitData(obj.get(), 0, 0x31);
  setBitData(obj.get(), 80, 0x31);
  setLength(obj.get(), 1);
  setREFIN(1);
  figResult(obj.get());
  excObjResult(obj.get());
  bufferINIT(obj.get());
  closeLog();
  const std::string printed = capture.text();
  EXPECT_EQ(printed, "");
}

}  // namespace
