// SPDX-License-Identifier: MIT
// The insmod and rmmod stand-ins: what they record, what they refuse and how they say it.
#include <gtest/gtest.h>

#include "boardsim/client/board.h"
#include "boardsim/tests/shell_run.h"

namespace {

using boardsim_test::run_shell;

TEST(Modules, DoubleLoadAndUnloadAreRefusedAsByTheRealTools) {
  if (const std::string reason = boardsim::unavailable_reason(); !reason.empty())
    GTEST_SKIP() << reason;
  boardsim::clear_logs();
  EXPECT_EQ(run_shell("insmod /etc/rotary_encoder_device.ko ").exit_code, 0);
  EXPECT_EQ(run_shell("insmod /etc/gpio_keys.ko").exit_code, 0);
  EXPECT_EQ(boardsim::loaded_modules(),
            (std::vector<std::string>{"/etc/rotary_encoder_device.ko", "/etc/gpio_keys.ko"}));

  const auto again = run_shell("insmod /etc/gpio_keys.ko");
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.stderr_text,
            "insmod: ERROR: could not insert module /etc/gpio_keys.ko: File exists\n");
  const auto missing = run_shell("insmod /etc/absent.ko");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.stderr_text,
            "insmod: ERROR: could not load module /etc/absent.ko: No such file or directory\n");

  EXPECT_EQ(run_shell("rmmod /etc/gpio_keys.ko").exit_code, 0);  // by path, as the kit unloads
  const auto unload_again = run_shell("rmmod /etc/gpio_keys.ko");
  EXPECT_EQ(unload_again.exit_code, 1);
  EXPECT_EQ(unload_again.stderr_text, "rmmod: ERROR: Module gpio_keys is not currently loaded\n");
  EXPECT_EQ(run_shell("rmmod rotary_encoder_device").exit_code, 0);  // by name
  EXPECT_TRUE(boardsim::loaded_modules().empty());

  EXPECT_EQ(boardsim::module_requests(),
            (std::vector<std::string>{"insmod /etc/rotary_encoder_device.ko",
                                      "insmod /etc/gpio_keys.ko", "insmod /etc/gpio_keys.ko",
                                      "insmod /etc/absent.ko", "rmmod /etc/gpio_keys.ko",
                                      "rmmod /etc/gpio_keys.ko", "rmmod rotary_encoder_device"}));
}

TEST(Modules, ModuleFilesExistAndStandInsWinOnPath) {
  if (const std::string reason = boardsim::unavailable_reason(); !reason.empty())
    GTEST_SKIP() << reason;
  for (const char* file :
       {"/etc/rotary_encoder_device.ko", "/etc/rotary_encoder.ko", "/etc/gpio_keys.ko"})
    EXPECT_TRUE(boardsim::read_file(file)) << file;
  EXPECT_TRUE(boardsim::read_file("/etc/passwd"));  // the rest of /etc is still there
  boardsim::clear_logs();
  EXPECT_EQ(run_shell("/usr/sbin/insmod /etc/rotary_encoder.ko && /usr/sbin/rmmod rotary_encoder")
                .exit_code,
            0);
  EXPECT_EQ(boardsim::module_requests().size(), 2u);
}

}  // namespace
