// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

#include <boardkit/panel/input.h>

namespace {

// Captured before main, while nothing has touched the library yet.
const std::array<std::int32_t, 4> state_at_load{keyValue, keyexFlag, keypaddev_fd, keypaddev_fdex};

// Checks the copy taken before main, not the live words, since other tests here write keyValue and
// keyexFlag and would make the result depend on test order.
TEST(KeyState, EverythingIsZeroAtLoad) {
  EXPECT_EQ(state_at_load, (std::array<std::int32_t, 4>{0, 0, 0, 0}));
}

TEST(KeyState, TheSlotKeepsItsValueUntilCleared) {
  keyValue = 0;
  EXPECT_EQ(psbGetValue(), 0);
  keyValue = 7;
  EXPECT_EQ(psbGetValue(), 7);
  // The second read shows that polling does not consume the value; only a clear or a new store
  // changes it.
  EXPECT_EQ(psbGetValue(), 7);
  psbClearValue();
  EXPECT_EQ(psbGetValue(), 0);
  EXPECT_EQ(keyValue, 0);
}

// A code other than 0 yields 0 even with a valid step value, as in {1, 1, 0}. An event's code is
// an unsigned 16-bit field, so -1 can only come from a direct call.
TEST(RetKey, MapsOnlyTheTwoEncoderSteps) {
  struct Case {
    std::int32_t code, value, key;
  } cases[] = {
      {0, 1, 1}, {0, -1, 2}, {0, 0, 0},  {0, 2, 0},   {0, -2, 0},
      {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {103, 0, 0}, {65535, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(retKey(c.code, c.value), c.key) << "code " << c.code << " value " << c.value;
}

// Every row of the key lookup's mapping, with flags 0, 1 and values the host may have stored.
TEST(RetKeyex, FollowsTheCompleteMapping) {
  // Must differ from every flag value in the table, or a row could not tell "unchanged" from a
  // real expected flag.
  constexpr std::int32_t kUnchanged = -100;
  // The row {103 + 65536, 0, 0, 0} passes 65639, which would become 103 if the lookup cut its code
  // to 16 bits, and would then yield 3.
  struct Case {
    std::int32_t code, value, flag_before, key, flag_after;
  } cases[] = {
      // key 103: a release yields 3 only while the flag is 0
      {103, 0, 0, 3, kUnchanged},
      {103, 0, 1, 0, kUnchanged},
      {103, 0, 5, 0, kUnchanged},
      {103, 0, -1, 0, kUnchanged},
      {103, 1, 0, 0, kUnchanged},
      {103, 1, 1, 0, kUnchanged},
      {103, 2, 0, 0, kUnchanged},
      {103, -1, 0, 0, kUnchanged},
      // releases of 104 to 107 yield their key and set the flag whatever it held
      {104, 0, 0, 5, 1},
      {105, 0, 1, 7, 1},
      {106, 0, 5, 9, 1},
      {107, 0, -3, 11, 1},
      // presses clear a flag of 1 and only that
      {104, 1, 1, 0, 0},
      {105, 1, 1, 0, 0},
      {106, 1, 1, 0, 0},
      {107, 1, 1, 0, 0},
      {104, 1, 0, 0, kUnchanged},
      {107, 1, 5, 0, kUnchanged},
      {105, 1, -1, 0, kUnchanged},
      // auto-repeat and other values are neither press nor release
      {104, 2, 1, 0, kUnchanged},
      {106, 2, 0, 0, kUnchanged},
      {107, -1, 1, 0, kUnchanged},
      // other codes
      {0, 0, 0, 0, kUnchanged},
      {0, 1, 1, 0, kUnchanged},
      {102, 0, 0, 0, kUnchanged},
      {108, 0, 0, 0, kUnchanged},
      {108, 1, 1, 0, kUnchanged},
      {-103, 0, 0, 0, kUnchanged},
      {103 + 65536, 0, 0, 0, kUnchanged},
  };
  for (const Case& c : cases) {
    keyexFlag = c.flag_before;
    EXPECT_EQ(retKeyex(c.code, c.value), c.key)
        << "code " << c.code << " value " << c.value << " flag " << c.flag_before;
    // For {103, 0, 5, 0, kUnchanged} this gives 5, the flag the row started with.
    const std::int32_t flag_after = c.flag_after == kUnchanged ? c.flag_before : c.flag_after;
    EXPECT_EQ(keyexFlag, flag_after)
        << "code " << c.code << " value " << c.value << " flag " << c.flag_before;
  }
}

TEST(RetKeyex, YieldsOnlyReleaseKeys) {
  std::set<std::int32_t> produced;
  for (std::int32_t flag : {0, 1, 2, -1})
    for (std::int32_t code = -2; code <= 300; ++code)
      for (std::int32_t value = -2; value <= 3; ++value) {
        // Set again before each call because the call itself may change it: a release of 104
        // leaves 1 behind.
        keyexFlag = flag;
        produced.insert(retKeyex(code, value));
      }
  // Equality fails both on a stray value and on a key that no input produced.
  EXPECT_EQ(produced, (std::set<std::int32_t>{0, 3, 5, 7, 9, 11}));
}

TEST(RetKeyex, PressAndReleaseStoryFromLoad) {
  // The flag carries over from step to step: releasing 104 sets it, so the next release of 103
  // yields 0 until the press of 105 clears it.
  struct Step {
    std::int32_t code, value, key, flag_after;
  } story[] = {
      {103, 1, 0, 0}, {103, 0, 3, 0}, {104, 1, 0, 0}, {104, 0, 5, 1}, {103, 1, 0, 1},
      {103, 0, 0, 1}, {105, 1, 0, 0}, {103, 1, 0, 0}, {103, 0, 3, 0}, {105, 0, 7, 1},
  };
  keyexFlag = 0;
  int step = 0;
  for (const Step& s : story) {
    EXPECT_EQ(retKeyex(s.code, s.value), s.key) << "step " << step;
    EXPECT_EQ(keyexFlag, s.flag_after) << "step " << step;
    ++step;
  }
}

TEST(RetKeyex, AHostFlagOutsideZeroAndOneBlocksKey3UntilTheNextRelease) {
  keyexFlag = 4;
  EXPECT_EQ(retKeyex(103, 0), 0);
  EXPECT_EQ(retKeyex(104, 1), 0);
  EXPECT_EQ(keyexFlag, 4);
  EXPECT_EQ(retKeyex(103, 0), 0);
  // The release replaces 4 with 1, which still blocks key 3, but which a press of 104 to 107 can
  // clear.
  EXPECT_EQ(retKeyex(106, 0), 9);
  EXPECT_EQ(keyexFlag, 1);
}

}  // namespace
