// SPDX-License-Identifier: MIT
// The two readers on the simulated board, started once for the whole process as on the board.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <thread>

#include "panel/tests/board_input.h"
#include "panel/tests/expected_panels.h"
#include "testsupport/board_fixture.h"

namespace {

using namespace panel_test;
using Values = std::vector<std::int32_t>;

class Readers : public testsupport::BoardTest {
 protected:
  static void SetUpTestSuite() {
    if (!kit::boards::unavailable_reason().empty()) return;
    encoder_start = psbInit();
    key_start = psbexInit();
  }
  void SetUp() override {
    testsupport::BoardTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(encoder_start, 0);
    ASSERT_EQ(key_start, 0);
    psbClearValue();
  }
  static inline std::int32_t encoder_start = -100;
  static inline std::int32_t key_start = -100;
};

bool same_file(int fd, const char* path) {
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && stat(path, &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

int open_descriptor_count() {
  DIR* dir = opendir("/proc/self/fd");
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

TEST_F(Readers, StartOpensTheRealDevices) {
  const panel_test::ExpectedPanel* panel = panel_test::expected_panel();
  ASSERT_NE(panel, nullptr) << panel_test::kMissingPanel;
  EXPECT_TRUE(same_file(shared(keypaddev_fd), panel->encoder_device));
  EXPECT_TRUE(same_file(shared(keypaddev_fdex), panel->keys_device));
}

TEST_F(Readers, ASecondStartIsRefusedAndOpensNothing) {
  const std::int32_t encoder_fd = shared(keypaddev_fd);
  const std::int32_t key_fd = shared(keypaddev_fdex);
  const int descriptors = open_descriptor_count();

  EXPECT_EQ(psbInit(), PSB_READER_RUNNING);
  EXPECT_EQ(psbexInit(), PSB_READER_RUNNING);

  EXPECT_EQ(shared(keypaddev_fd), encoder_fd);
  EXPECT_EQ(shared(keypaddev_fdex), key_fd);
  EXPECT_EQ(open_descriptor_count(), descriptors);
  step(-1);
  EXPECT_TRUE(slot_becomes(2));
}

// The input core lets only the encoder's own steps through; that the reader maps events of any
// type shows through a descriptor of the host's (host_descriptor_board_test.cpp).
TEST_F(Readers, EncoderStepsBecomeKeyValues) {
  struct Case {
    std::uint16_t type;
    std::int32_t value, key;
  } cases[] = {{EV_REL, 1, 1}, {EV_REL, -1, 2}};
  for (const Case& c : cases) {
    psbClearValue();
    kit::boards::feed_event(kEncoderDevice, c.type, 0, c.value);
    EXPECT_TRUE(slot_becomes(c.key)) << "type " << c.type << " value " << c.value;
    EXPECT_EQ(psbGetValue(), c.key) << "polling twice without clearing";
  }
}

TEST_F(Readers, EncoderEventsOutsideTheTableChangeNothing) {
  SlotWatcher watcher;
  kit::boards::feed_event(kEncoderDevice, EV_SYN, SYN_REPORT, 0);
  step(0);
  step(2);
  step(-2);
  kit::boards::feed_event(kEncoderDevice, EV_REL, REL_Y, 1);
  kit::boards::feed_event(kEncoderDevice, EV_REL, REL_WHEEL, -1);
  step(1);
  ASSERT_TRUE(slot_becomes(1));
  EXPECT_EQ(watcher.stop(), (Values{0, 1}));
}

// Presses, repeats and unknown keys change neither the slot nor the flag: had one of them
// cleared the flag, the release of 103 after them would yield 3. The flag alone cannot show
// that the reader is done (it may already be 0), so a closing release of 105 does, and the
// watcher shows that nothing came before it.
TEST_F(Readers, KeyPressesRepeatsAndUnknownKeysChangeNothing) {
  set_shared(keyexFlag, 1);
  SlotWatcher watcher;
  key(KEY_UP, kPress);
  key(KEY_UP, kRepeat);
  key(KEY_PAGEUP, kRepeat);
  key(KEY_END, kRepeat);
  key(KEY_DOWN, kRelease);
  key(KEY_DOWN, kPress);
  kit::boards::feed_event(kKeyDevice, EV_SYN, SYN_REPORT, 0);
  key(KEY_UP, kRelease);
  EXPECT_EQ(shared(keyexFlag), 1);
  key(KEY_PAGEUP, kPress);
  ASSERT_TRUE(key_flag_becomes(0));
  EXPECT_EQ(psbGetValue(), 0);
  key(KEY_LEFT, kPress);
  key(KEY_LEFT, kRelease);
  ASSERT_TRUE(slot_becomes(7));
  EXPECT_EQ(watcher.stop(), (Values{0, 7}));
}

TEST_F(Readers, PressAndReleaseStoryFromAClearFlag) {
  set_shared(keyexFlag, 0);
  key(KEY_UP, kPress);
  key(KEY_UP, kRelease);
  ASSERT_TRUE(slot_becomes(3));
  key(KEY_PAGEUP, kPress);
  key(KEY_PAGEUP, kRelease);
  ASSERT_TRUE(slot_becomes(5));
  EXPECT_EQ(shared(keyexFlag), 1);
  key(KEY_UP, kPress);
  key(KEY_UP, kRelease);
  key(KEY_LEFT, kPress);
  ASSERT_TRUE(key_flag_becomes(0));
  EXPECT_EQ(psbGetValue(), 5) << "key 103 released while the flag was set";
  key(KEY_UP, kPress);
  key(KEY_UP, kRelease);
  ASSERT_TRUE(slot_becomes(3));
  key(KEY_LEFT, kRelease);
  ASSERT_TRUE(slot_becomes(7));
  EXPECT_TRUE(key_flag_becomes(1));
}

TEST_F(Readers, EveryReleaseKeyArrives) {
  struct Case {
    std::uint16_t code;
    std::int32_t key;
  } cases[] = {{KEY_PAGEUP, 5}, {KEY_LEFT, 7}, {KEY_RIGHT, 9}, {KEY_END, 11}};
  for (const Case& c : cases) {
    psbClearValue();
    key(c.code, kPress);
    key(c.code, kRelease);
    EXPECT_TRUE(slot_becomes(c.key)) << "code " << c.code;
  }
}

// The slot is one word, not a queue: of two events before a poll only the later is kept,
// and nothing of the earlier one comes back after the host has cleared the slot.
TEST_F(Readers, TwoEventsBeforeAPollLeaveOnlyTheLaterValue) {
  set_shared(keyexFlag, 0);
  key(KEY_PAGEUP, kPress);
  key(KEY_PAGEUP, kRelease);
  key(KEY_RIGHT, kPress);
  key(KEY_RIGHT, kRelease);
  ASSERT_TRUE(slot_becomes(9));
  psbClearValue();
  key(KEY_RIGHT, kPress);
  ASSERT_TRUE(key_flag_becomes(0));
  EXPECT_EQ(psbGetValue(), 0);

  step(1);
  step(-1);
  ASSERT_TRUE(slot_becomes(2));
  EXPECT_EQ(psbGetValue(), 2);
}

// Both readers store while host threads poll, clear and call a lookup themselves. The key
// events are presses and releases of 103, which leave the flag clear; a closing press and
// release of 106 sets it, so the key reader's end shows, and the encoder's closing -1 (key
// value 2) is fed only then, so each reader's end shows on its own.
TEST_F(Readers, BothReadersRunWhileTheHostPollsAndClears) {
  constexpr int kRounds = 200;
  set_shared(keyexFlag, 0);
  std::atomic<bool> polling{true};
  std::atomic<int> foreign_values{0};
  std::atomic<int> seen_values{0};
  std::thread host([&] {
    while (polling) {
      const std::int32_t value = psbGetValue();
      if (value != 0) {
        ++seen_values;
        if (value != 1 && value != 3 && value != 9) ++foreign_values;
        psbClearValue();
      }
      std::this_thread::yield();
    }
  });
  std::thread lookups([&] {
    while (polling) {
      if (retKey(0, -1) != 2) ++foreign_values;
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    step(1);
    key(KEY_UP, kPress);
    key(KEY_UP, kRelease);
  }
  key(KEY_RIGHT, kPress);
  key(KEY_RIGHT, kRelease);
  EXPECT_TRUE(key_flag_becomes(1));
  polling = false;
  host.join();
  lookups.join();
  EXPECT_EQ(foreign_values, 0);
  EXPECT_GT(seen_values, 0);

  step(-1);
  EXPECT_TRUE(slot_becomes(2));
}

}  // namespace
