// SPDX-License-Identifier: MIT
// Input event records reach a blocking reader of /dev/input/event1 and event2 whole, in the
// form of the build (16 bytes on armhf, 24 on x86_64), from the client and from the CLI.
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "boardsim/client/board.h"
#include "boardsim/tests/shell_run.h"

namespace {

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string reason = boardsim::unavailable_reason(); !reason.empty())
      GTEST_SKIP() << reason;
  }
};

TEST_F(Input, FedEventsReachABlockingReaderOneRecordPerRead) {
  for (int device : {1, 2}) {
    const std::string path = "/dev/input/event" + std::to_string(device);
    const int fd = ::open(path.c_str(), O_RDONLY);  // as the kit opens it: blocking
    ASSERT_GE(fd, 0) << path;
    boardsim::feed_event(device, EV_KEY, KEY_PAGEUP, 1);
    boardsim::feed_event(device, EV_REL, REL_X, -1);
    input_event first{}, second{};
    ASSERT_EQ(::read(fd, &first, sizeof first), static_cast<ssize_t>(sizeof first));
    ASSERT_EQ(::read(fd, &second, sizeof second), static_cast<ssize_t>(sizeof second));
    ::close(fd);
    EXPECT_EQ(first.type, EV_KEY);
    EXPECT_EQ(first.code, KEY_PAGEUP);
    EXPECT_EQ(first.value, 1);
    EXPECT_EQ(second.type, EV_REL);
    EXPECT_EQ(second.code, REL_X);
    EXPECT_EQ(second.value, -1);
    EXPECT_NE(first.input_event_sec, 0);
  }
}

// Decodes a little-endian record of either form by hand, independent of <linux/input.h>.
struct RawEvent {
  std::uint16_t type, code;
  std::int32_t value;
};

RawEvent decode(const unsigned char* bytes, std::size_t size) {
  const std::size_t time_size = size - 8;
  RawEvent event{};
  std::memcpy(&event.type, bytes + time_size, 2);
  std::memcpy(&event.code, bytes + time_size + 2, 2);
  std::memcpy(&event.value, bytes + time_size + 4, 4);
  return event;
}

TEST_F(Input, CommandLineFeedsEitherRecordForm) {
  for (const std::size_t size : {std::size_t{16}, std::size_t{24}}) {
    const int fd = ::open("/dev/input/event2", O_RDONLY);
    ASSERT_GE(fd, 0);
    const auto fed = boardsim_test::run_shell("boardsim feed --record-size " +
                                              std::to_string(size) + " 2 1 105 -7");
    ASSERT_EQ(fed.exit_code, 0) << fed.stderr_text;
    unsigned char bytes[64];
    const ssize_t n =
        ::read(fd, bytes, sizeof bytes);  // a bigger read still gets only what was fed
    ::close(fd);
    ASSERT_EQ(n, static_cast<ssize_t>(size));
    const RawEvent event = decode(bytes, size);
    EXPECT_EQ(event.type, 1);
    EXPECT_EQ(event.code, 105);
    EXPECT_EQ(event.value, -7);
  }
  EXPECT_NE(boardsim_test::run_shell("boardsim feed --record-size 20 2 1 105 0").exit_code, 0);
  EXPECT_NE(boardsim_test::run_shell("boardsim feed 3 1 105 0").exit_code, 0);
}

}  // namespace
