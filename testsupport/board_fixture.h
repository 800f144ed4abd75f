// SPDX-License-Identifier: MIT
// The one fixture for tests that run on a board (boardsim, or the emulated board): off a
// board every such test is skipped with the reason, and on one each test starts from the
// board's state at boot, whatever the tests before it did.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "boards/client/board.h"
#include "cli/tool_diagnostics.h"

// Skips the calling test, with boardsim's reason, when the boardsim run `result` (a
// testsupport::ProcessResult) says that the board cannot be simulated here.
#define KIT_SKIP_IF_NO_BOARD(result)                                        \
  do {                                                                      \
    if ((result).status == ::kit::cli::kExitSkipped && !(result).timed_out) \
      GTEST_SKIP() << (result).err;                                         \
  } while (0)

namespace testsupport {

template <typename Base>
class OnBoard : public Base {
 protected:
  void SetUp() override {
    if (const std::string reason = kit::boards::unavailable_reason(); !reason.empty())
      GTEST_SKIP() << reason;
    kit::boards::reset_board();
  }
};

// TEST_F(Suite, ...) with `using Suite = testsupport::BoardTest;` or a class derived from it.
using BoardTest = OnBoard<::testing::Test>;
template <typename Param>
using BoardTestWithParam = OnBoard<::testing::TestWithParam<Param>>;

}  // namespace testsupport
