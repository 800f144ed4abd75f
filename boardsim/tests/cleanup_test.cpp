// SPDX-License-Identifier: MIT
// boardsim leaves nothing behind: no mount on the host side and no process of its
// namespace, whether the command ends, crashes or is killed; and it passes statuses and
// signals through.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/board_fixture.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace {

using testsupport::Process;
using testsupport::read_text;
using testsupport::run_process;

const std::string kBoardsim = BOARDSIM_PATH;

// Whether NUL-separated `environ` (as /proc/PID/environ holds it) has the entry `entry`.
bool has_environment_entry(const std::string& environ, const std::string& entry) {
  for (std::size_t at = 0; at < environ.size(); at = environ.find('\0', at) + 1) {
    if (environ.compare(at, entry.size() + 1, entry + '\0') == 0) return true;
    if (environ.find('\0', at) == std::string::npos) break;
  }
  return false;
}

// Processes whose mount namespace is `ns` (as readlink of /proc/PID/ns/mnt shows it) and whose
// environment holds `tag`. The kernel reuses a namespace's number once it is gone, and boards of
// other tests may be starting meanwhile: the tag, which every process of a test's board
// inherits, tells this test's processes from theirs.
std::vector<pid_t> processes_in_namespace(const std::string& ns, const std::string& tag) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
    const std::string name = entry->d_name;
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char link[128];
    const ssize_t n = ::readlink(("/proc/" + name + "/ns/mnt").c_str(), link, sizeof link - 1);
    if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == ns &&
        has_environment_entry(read_text("/proc/" + name + "/environ"), tag))
      found.push_back(std::stoi(name));
  }
  if (proc) ::closedir(proc);
  return found;
}

class Cleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    static const auto board_here = run_process({kBoardsim, "--", "true"});
    KIT_SKIP_IF_NO_BOARD(board_here);
  }

  // A shell line that notes its namespace and pid in the host's /tmp, then runs `rest`.
  std::string noting(const std::string& rest) const {
    return "readlink /proc/self/ns/mnt > " + (dir_ / "ns.tmp") + " && mv " + (dir_ / "ns.tmp") +
           " " + (dir_ / "ns") + "; " + rest;
  }

  std::string wait_for_namespace() const {
    for (int i = 0; i < 500; ++i) {
      const std::string ns = read_text(dir_ / "ns");
      if (!ns.empty()) return ns.substr(0, ns.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  void expect_nothing_left(const std::string& ns) const {
    ASSERT_FALSE(ns.empty());
    EXPECT_TRUE(processes_in_namespace(ns, tag()).empty()) << "a process of the board outlived it";
    const std::string mounts = read_text("/proc/self/mountinfo");
    EXPECT_EQ(mounts.find("boardsim"), std::string::npos) << mounts;
  }

  // What every process of this test's board carries in its environment: the test starts
  // boardsim with it, and the board passes its environment on.
  std::string tag() const { return "BOARDSIM_CLEANUP_TEST=" + dir_.path(); }

  testsupport::TempDir dir_{"boardsim-cleanup"};
};

TEST_F(Cleanup, NormalEndPassesTheExitStatus) {
  const auto done =
      run_process({"env", tag(), kBoardsim, "--", "/bin/sh", "-c", noting("sleep 300 & exit 7")});
  ASSERT_TRUE(done.exited()) << done.err;
  EXPECT_EQ(done.status, 7) << done.err;
  expect_nothing_left(wait_for_namespace());  // the background sleep went with the board
}

TEST_F(Cleanup, CrashingCommand) {
  const auto done = run_process(
      {"env", tag(), kBoardsim, "--", "/bin/sh", "-c", noting("sleep 300 & kill -SEGV $$")});
  ASSERT_TRUE(done.exited()) << done.err;
  EXPECT_EQ(done.status, 128 + SIGSEGV);
  expect_nothing_left(wait_for_namespace());
}

TEST_F(Cleanup, KilledCommand) {
  Process boardsim({"env", tag(), kBoardsim, "--", "/bin/sh", "-c", noting("sleep 300")});
  const std::string ns = wait_for_namespace();
  ASSERT_FALSE(ns.empty());
  // The command's pid inside the board is not the host's: find it by its namespace.
  pid_t command = -1;
  for (pid_t pid : processes_in_namespace(ns, tag()))
    if (read_text("/proc/" + std::to_string(pid) + "/cmdline").rfind("/bin/sh", 0) == 0)
      command = pid;
  ASSERT_GT(command, 0);
  ::kill(command, SIGKILL);
  const auto done = boardsim.wait();
  ASSERT_TRUE(done.exited());
  EXPECT_EQ(done.status, 128 + SIGKILL);
  expect_nothing_left(ns);
}

TEST_F(Cleanup, TerminatingBoardsimForwardsToTheCommand) {
  // The trap is set before the namespace is noted, so the signal finds it wherever the shell
  // then is: a trap caught during a command runs as soon as that command has ended.
  Process boardsim({"env", tag(), kBoardsim, "--", "/bin/sh", "-c",
                    "trap 'exit 42' TERM; " + noting("sleep 300 & wait")});
  const std::string ns = wait_for_namespace();
  ASSERT_FALSE(ns.empty());
  ::kill(boardsim.pid(), SIGTERM);
  const auto done = boardsim.wait();
  ASSERT_TRUE(done.exited()) << done.err;
  EXPECT_EQ(done.status, 42);
  expect_nothing_left(ns);
}

TEST_F(Cleanup, KillingBoardsimItselfTakesTheBoardDown) {
  Process boardsim({"env", tag(), kBoardsim, "--", "/bin/sh", "-c", noting("sleep 300")});
  const std::string ns = wait_for_namespace();
  ::kill(boardsim.pid(), SIGKILL);
  boardsim.wait();
  for (int i = 0; i < 100 && !processes_in_namespace(ns, tag()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the kernel reaps asynchronously
  expect_nothing_left(ns);
}

TEST_F(Cleanup, DumpFileDescribesTheBoardAtExit) {
  const std::string dump = dir_ / "state.txt";
  const auto done = run_process(
      {kBoardsim, "--quiet", "--dump-file", dump, "--", "/bin/sh", "-c",
       "echo 1 > /sys/class/pwm/pwmchip0/export; echo 70 > /sys/class/disp/disp/attr/lcdbl;"
       "echo 139 > /sys/class/gpio/export; echo high > /sys/class/gpio/gpio139/direction;"
       "insmod /etc/gpio_keys.ko"});
  ASSERT_TRUE(done.exited());
  EXPECT_EQ(done.status, 0) << done.err;
  const std::string text = read_text(dump);
  EXPECT_NE(text.find("pwm1: period 0 ns, duty_cycle 0 ns, polarity normal, disabled"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("lcdbl: 70"), std::string::npos) << text;
  EXPECT_NE(text.find("gpio139: out, value 1"), std::string::npos) << text;
  EXPECT_NE(text.find("/etc/gpio_keys.ko"), std::string::npos) << text;
}

TEST_F(Cleanup, RefusedWritesAreShownWithTheKernelsReason) {
  const auto done = run_process({kBoardsim, "--", "/bin/sh", "-c",
                                 "echo 1 > /sys/class/pwm/pwmchip0/export; "
                                 "echo 1 > /sys/class/pwm/pwmchip0/export"});
  EXPECT_NE(done.err.find("/sys/class/pwm/pwmchip0/export refused: Device or resource busy"),
            std::string::npos)
      << done.err;
}

TEST(Unavailable, UnprivilegedUserIsToldWhyAndSkipped) {
  if (::geteuid() != 0) GTEST_SKIP() << "dropping privileges needs root";
  // A copy the unprivileged user can surely reach, wherever the build tree lies.
  const testsupport::TempDir dir("boardsim-nobody");
  const std::string copy = dir / "boardsim";
  ASSERT_EQ(std::system(("cp " + kBoardsim + " " + copy).c_str()), 0);
  const auto done = run_process({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                 "--clear-groups", copy, "--", "/bin/true"});
  ASSERT_TRUE(done.exited()) << done.err;
  EXPECT_EQ(done.status, kit::cli::kExitSkipped) << done.err;
  EXPECT_EQ(done.err.rfind("boardsim: skipped: ", 0), 0u) << done.err;
  EXPECT_NE(done.err.find("root"), std::string::npos) << done.err;
}

}  // namespace
