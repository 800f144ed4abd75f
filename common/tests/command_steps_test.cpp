// SPDX-License-Identifier: MIT
#include "common/command_steps.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace {

using testsupport::read_text;

class CommandSteps : public ::testing::Test {
 protected:
  // Declared before trace_, whose initialiser reads it; members are built in declaration order.
  testsupport::TempDir dir_{"command-steps"};
  const std::string trace_ = dir_ / "trace";
};

TEST_F(CommandSteps, RunsEveryStepInOrderEvenAfterAFailure) {
  const std::string first = "echo one >> " + trace_;
  // The test creates no such directory, so the shell's redirection fails and this step gives a
  // nonzero status without touching the trace.
  const std::string failing = "echo two > " + (dir_ / "missing/dir/file");
  const std::string last = "echo three >> " + trace_;
  const char* steps[] = {first.c_str(), failing.c_str(), last.c_str()};

  // Zero comes from the last echo alone.
  EXPECT_EQ(kit::run_command_steps(steps), 0);
  EXPECT_EQ(read_text(trace_), "one\nthree\n");
}

TEST_F(CommandSteps, ReturnsTheRawStatusOfTheLastStepOnly) {
  struct Case {
    const char* earlier;
    const char* last;
    int exit_code;
  } cases[] = {
      {"exit 0", "exit 3", 3},
      {"exit 5", "exit 0", 0},
      {"exit 9", "exit 1", 1},
  };
  for (const Case& c : cases) {
    const char* steps[] = {c.earlier, c.last};
    const int status = kit::run_command_steps(steps);
    SCOPED_TRACE(c.last);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    // A wait status holds the exit code in bits 8 to 15, so exit 3 arrives as 0x300.
    EXPECT_EQ(status, c.exit_code << 8) << "the status is handed back raw, not decoded";
  }
}

TEST_F(CommandSteps, EachStepFinishesBeforeTheNextStarts) {
  // The sleep exposes overlap: were both steps started together, "fast" would reach the trace
  // first.
  const std::string slow = "sleep 0.2; echo slow >> " + trace_;
  const std::string fast = "echo fast >> " + trace_;
  const char* steps[] = {slow.c_str(), fast.c_str()};
  kit::run_command_steps(steps);
  EXPECT_EQ(read_text(trace_), "slow\nfast\n");
}

}  // namespace
