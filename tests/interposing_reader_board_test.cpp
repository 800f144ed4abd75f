// SPDX-License-Identifier: MIT
// A host linked directly against tarnel that defines its own retKey and retKeyex: the
// readers must still map events with the library's tables, not with the host's functions.
#include <gtest/gtest.h>

#include "panel/tests/board_input.h"
#include "testsupport/board_fixture.h"

namespace {
int host_lookups = 0;
}

// Wrong on purpose: a reader that called these would store 12 for every event.
extern "C" __attribute__((visibility("default"))) std::int32_t retKey(std::int32_t, std::int32_t) {
  ++host_lookups;
  return 12;
}
extern "C" __attribute__((visibility("default"))) std::int32_t retKeyex(std::int32_t,
                                                                        std::int32_t) {
  ++host_lookups;
  return 12;
}

namespace {

using namespace panel_test;

using ReadersBesideAHostOfTheSameNames = testsupport::BoardTest;
TEST_F(ReadersBesideAHostOfTheSameNames, MapEventsWithTheLibrarysOwnLookups) {
  ASSERT_EQ(psbInit(), 0);
  ASSERT_EQ(psbexInit(), 0);

  step(-1);
  EXPECT_TRUE(slot_becomes(2)) << "slot holds " << psbGetValue();
  psbClearValue();
  key(KEY_PAGEUP, kPress);
  key(KEY_PAGEUP, kRelease);
  EXPECT_TRUE(slot_becomes(5)) << "slot holds " << psbGetValue();
  EXPECT_EQ(host_lookups, 0);
}

}  // namespace
