// SPDX-License-Identifier: MIT
// The insmod and rmmod stand-ins: what they record, what they refuse and how they say it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "boards/client/board.h"
#include "testsupport/board_fixture.h"
#include "testsupport/process.h"

namespace {

using testsupport::run_shell;

// The modules /sys/module shows, as the kernel shows those it holds: each one live.
std::vector<std::string> modules_in_sysfs() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/module")) {
    // A module in another state fails the test, but its name is still listed, so the caller's
    // comparison shows it too.
    EXPECT_EQ(kit::boards::read_file(entry.path() / "initstate"), "live\n") << entry.path();
    names.push_back(entry.path().filename());
  }
  // Directory iteration has no fixed order; sorting lets callers compare with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

using Modules = testsupport::BoardTest;
TEST_F(Modules, DoubleLoadAndUnloadAreRefusedAsByTheRealTools) {
  EXPECT_EQ(run_shell("insmod /etc/rotary_encoder_device.ko ").status, 0);
  EXPECT_EQ(run_shell("insmod /etc/gpio_keys.ko").status, 0);
  // The client lists paths in the order of loading, while the names from /sys/module come sorted,
  // so the two lists run in opposite orders here.
  EXPECT_EQ(kit::boards::loaded_modules(),
            (std::vector<std::string>{"/etc/rotary_encoder_device.ko", "/etc/gpio_keys.ko"}));
  EXPECT_EQ(modules_in_sysfs(), (std::vector<std::string>{"gpio_keys", "rotary_encoder_device"}));

  const auto again = run_shell("insmod /etc/gpio_keys.ko");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "insmod: ERROR: could not insert module /etc/gpio_keys.ko: File exists\n");
  // A file that does not exist fails with "could not load", unlike the "could not insert" of a
  // module already present.
  const auto missing = run_shell("insmod /etc/absent.ko");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "insmod: ERROR: could not load module /etc/absent.ko: No such file or directory\n");

  EXPECT_EQ(run_shell("rmmod /etc/gpio_keys.ko").status, 0);  // by path, as the kit unloads
  // The message names the module, not the path given: the directory and the .ko suffix are gone.
  const auto unload_again = run_shell("rmmod /etc/gpio_keys.ko");
  EXPECT_EQ(unload_again.status, 1);
  EXPECT_EQ(unload_again.err, "rmmod: ERROR: Module gpio_keys is not currently loaded\n");
  EXPECT_EQ(run_shell("rmmod rotary_encoder_device").status, 0);  // by name
  EXPECT_TRUE(kit::boards::loaded_modules().empty());
  EXPECT_TRUE(modules_in_sysfs().empty());

  // Refused requests are recorded as well: three of these seven failed. The trailing space of the
  // first command does not reach the record.
  EXPECT_EQ(kit::boards::module_requests(),
            (std::vector<std::string>{"insmod /etc/rotary_encoder_device.ko",
                                      "insmod /etc/gpio_keys.ko", "insmod /etc/gpio_keys.ko",
                                      "insmod /etc/absent.ko", "rmmod /etc/gpio_keys.ko",
                                      "rmmod /etc/gpio_keys.ko", "rmmod rotary_encoder_device"}));
}

TEST_F(Modules, ModuleFilesExistAndStandInsWinOnPath) {
  for (const char* file :
       {"/etc/rotary_encoder_device.ko", "/etc/rotary_encoder.ko", "/etc/gpio_keys.ko"})
    EXPECT_TRUE(kit::boards::read_file(file)) << file;
  EXPECT_TRUE(kit::boards::read_file("/etc/passwd"));  // the rest of /etc is still there
  EXPECT_EQ(
      run_shell("/usr/sbin/insmod /etc/rotary_encoder.ko && /usr/sbin/rmmod rotary_encoder").status,
      0);
  EXPECT_EQ(kit::boards::module_requests().size(), 2u);
}

}  // namespace
