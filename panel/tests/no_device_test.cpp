// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <unistd.h>

#include <boardkit/panel/input.h>
#include "panel/tests/expected_panels.h"

namespace {

// Off the board the event devices are missing: nothing is started, -1 is left behind, and a
// later call is free to try again.
TEST(StartWithoutDevice, ReturnsMinusOneAndLeavesMinusOne) {
  const panel_test::ExpectedPanel* panel = panel_test::expected_panel();
  ASSERT_NE(panel, nullptr) << panel_test::kMissingPanel;
  if (access(panel->encoder_device, F_OK) == 0 || access(panel->keys_device, F_OK) == 0)
    GTEST_SKIP() << "skipped: this machine has input event devices";
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(psbInit(), -1);
    EXPECT_EQ(keypaddev_fd, -1);
    EXPECT_EQ(psbexInit(), -1);
    EXPECT_EQ(keypaddev_fdex, -1);
  }
}

}  // namespace
