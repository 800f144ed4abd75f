// SPDX-License-Identifier: MIT
// Input event records reach a blocking reader of /dev/input/event1 and event2 whole, in the
// form of the build (16 bytes on armhf, 24 on x86_64), from the client and from the CLI; a
// write of part of a record is refused, and feed writes into nothing but the board's devices.
#include <fcntl.h>
#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "boards/client/board.h"
#include "testsupport/board_fixture.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/temp_dir.h"

namespace {

using testsupport::run_shell;

using Input = testsupport::BoardTest;

// Every file opened for reading gets every record, as each evdev client does; a driver's
// event comes with its SYN_REPORT.
TEST_F(Input, FedEventsReachEveryBlockingReaderOneRecordPerRead) {
  struct Case {
    int device;
    std::uint16_t type, code;
    std::int32_t value;
  };
  for (const Case& c : {Case{1, EV_REL, REL_X, -1}, Case{2, EV_KEY, KEY_PAGEUP, 1}}) {
    const std::string path = "/dev/input/event" + std::to_string(c.device);
    const int first = ::open(path.c_str(), O_RDONLY);  // as the kit opens it: blocking
    const int second = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(first, 0) << path;
    ASSERT_GE(second, 0) << path;
    kit::boards::feed_event(c.device, c.type, c.code, c.value);
    for (const int fd : {first, second}) {
      input_event event{}, sync{};
      ASSERT_EQ(::read(fd, &event, sizeof event), static_cast<ssize_t>(sizeof event));
      ASSERT_EQ(::read(fd, &sync, sizeof sync), static_cast<ssize_t>(sizeof sync));
      EXPECT_EQ(event.type, c.type) << path;
      EXPECT_EQ(event.code, c.code) << path;
      EXPECT_EQ(event.value, c.value) << path;
      EXPECT_NE(event.input_event_sec, 0);
      EXPECT_EQ(sync.type, EV_SYN) << path;
      EXPECT_EQ(sync.code, SYN_REPORT) << path;
    }
    ::close(first);
    ::close(second);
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

// The board was started for this program, so its record size is this program's.
TEST_F(Input, CommandLineFeedsTheBoardsRecordSizeAndRefusesTheOther) {
  constexpr std::size_t kOwn = sizeof(input_event);
  constexpr std::size_t kOther = kOwn == 16 ? 24 : 16;
  const auto env = run_shell("boardsim env");
  EXPECT_EQ(env.status, 0) << env.err;
  EXPECT_EQ(env.out, "INPUT_RECORD_SIZE=" + std::to_string(kOwn) + "\n");
  const int fd = ::open("/dev/input/event2", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const std::string with_size = " --record-size " + std::to_string(kOwn);
  // Numbers and names alike; any value but 0 and 2 presses, and is kept as given.
  for (const std::string& words :
       {std::string(" 2 1 105 -7"), with_size + " /dev/input/event2 EV_KEY KEY_LEFT 0"}) {
    const auto fed = run_shell("boardsim feed" + words);
    ASSERT_EQ(fed.status, 0) << fed.err;
    unsigned char bytes[64];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);  // a bigger read gets only what was fed
    ASSERT_EQ(n, static_cast<ssize_t>(2 * kOwn)) << words;
    const RawEvent event = decode(bytes, kOwn);
    EXPECT_EQ(event.type, 1);
    EXPECT_EQ(event.code, 105);
    EXPECT_EQ(event.value, words == " 2 1 105 -7" ? -7 : 0);
    const RawEvent sync = decode(bytes + kOwn, kOwn);
    EXPECT_EQ(sync.type, EV_SYN);
    EXPECT_EQ(sync.code, SYN_REPORT);
  }
  const auto refused =
      run_shell("boardsim feed --record-size " + std::to_string(kOther) + " 2 1 105 1");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("boardsim: /dev/input/event2: the board takes " +
                             std::to_string(kOwn) + "-byte records"),
            std::string::npos)
      << refused.err;
  unsigned char bytes[64];
  EXPECT_EQ(::read(fd, bytes, sizeof bytes), -1) << "the refused record reached the device";
  ::close(fd);
  EXPECT_EQ(run_shell("boardsim feed --record-size 20 2 1 105 0").status, 2);
  EXPECT_EQ(run_shell("boardsim feed 3 1 105 0").status, 2);
}

// --key is a press and a release, each a report of its own, as a person's key press.
TEST_F(Input, FeedKeyPressesAndReleases) {
  constexpr std::size_t kOwn = sizeof(input_event);
  const int fd = ::open("/dev/input/event2", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  for (const char* key : {"KEY_UP", "103"}) {
    const auto fed = run_shell(std::string("boardsim feed --key ") + key);
    ASSERT_EQ(fed.status, 0) << fed.err;
    unsigned char bytes[8 * 24];
    ASSERT_EQ(::read(fd, bytes, sizeof bytes), static_cast<ssize_t>(4 * kOwn)) << key;
    const RawEvent expected[] = {
        {EV_KEY, KEY_UP, 1}, {EV_SYN, SYN_REPORT, 0}, {EV_KEY, KEY_UP, 0}, {EV_SYN, SYN_REPORT, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
      const RawEvent found = decode(bytes + i * kOwn, kOwn);
      EXPECT_EQ(found.type, expected[i].type) << key << " record " << i;
      EXPECT_EQ(found.code, expected[i].code) << key << " record " << i;
      EXPECT_EQ(found.value, expected[i].value) << key << " record " << i;
    }
  }
  ::close(fd);
}

// A host that reads records of the other size (a 32-bit host on a board started for 64-bit
// records, or the other way round) would misread every record fed: feed refuses them, and takes
// them again once the reader reads the board's records.
TEST_F(Input, FeedRefusesRecordsItsReaderWouldMisread) {
  constexpr std::size_t kOwn = sizeof(input_event);
  constexpr std::size_t kOther = kOwn == 16 ? 24 : 16;
  const int fd = ::open("/dev/input/event1", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  unsigned char bytes[64];
  EXPECT_EQ(::read(fd, bytes, kOther), -1);  // EINVAL below one record, EAGAIN above
  const auto refused = run_shell("boardsim feed 1 2 0 1");
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("its reader takes records of another size than the board's " +
                             std::to_string(kOwn) + " bytes: nothing was fed"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(::read(fd, bytes, kOwn), -1);  // nothing was queued
  EXPECT_EQ(errno, EAGAIN);
  const auto fed = run_shell("boardsim feed 1 2 0 1");
  EXPECT_EQ(fed.status, 0) << fed.err;
  EXPECT_EQ(::read(fd, bytes, kOwn), static_cast<ssize_t>(kOwn));
  ::close(fd);
}

// As the kernel's evdev: a write of less than a record is refused, and of a longer one only
// its whole records are taken, so that part of a record cannot shift every record after it.
TEST_F(Input, WriteOfPartOfARecordIsRefused) {
  constexpr std::size_t kSize = sizeof(input_event);
  struct Case {
    std::size_t bytes;
    ssize_t result;
  };
  const Case cases[] = {{5, -1}, {kSize - 1, -1}, {kSize + 5, kSize}, {2 * kSize, 2 * kSize}};
  const int reader = ::open("/dev/input/event1", O_RDONLY | O_NONBLOCK);
  const int writer = ::open("/dev/input/event1", O_WRONLY);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  input_event records[8] = {};
  for (input_event& record : records) {
    record.type = EV_REL;
    record.code = REL_X;
    record.value = 1;
  }
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(::write(writer, records, c.bytes), c.result) << c.bytes << " bytes";
    if (c.result < 0) {
      EXPECT_EQ(errno, EINVAL) << c.bytes << " bytes";
    }
  }
  ::close(writer);
  // The three whole steps wait for the sync that ends the next report.
  kit::boards::feed_event(1, EV_REL, REL_X, 3);
  ASSERT_EQ(::read(reader, records, sizeof records), static_cast<ssize_t>(5 * kSize));
  ::close(reader);
  EXPECT_EQ(records[2].value, 1);
  EXPECT_EQ(records[3].type, EV_REL);
  EXPECT_EQ(records[3].code, REL_X);
  EXPECT_EQ(records[3].value, 3);
  EXPECT_EQ(records[4].type, EV_SYN);
}

// watch prints each record as it comes, from its own copy: the kit's reader, open all along,
// gets the same records.
TEST_F(Input, WatchPrintsWhatTheDeviceCarriesAndTakesNothingFromItsReaders) {
  // Close-on-exec, so that the shell's children do not inherit it: the feed below waits until
  // watch holds event2 open, and an inherited copy would show as held before watch opened its
  // own, whose records the feed would then come too early for.
  const int reader = ::open("/dev/input/event2", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const auto watched = run_shell(
      "boardsim watch --count 4 /dev/input/event2 & w=$!; i=0\n"
      "(sleep 30; kill $w) >/dev/null 2>&1 & bound=$!\n"  // a watch that missed a record
      "until [ $i -ge 400 ] || ls -l /proc/$w/fd 2>/dev/null | grep -q event2; do\n"
      "  sleep 0.05; i=$((i + 1))\n"
      "done\n"
      "boardsim feed --key KEY_END && wait $w; status=$?; kill $bound; exit $status");
  ASSERT_EQ(watched.status, 0) << watched.err;
  std::string lines;
  for (std::size_t at = 0; at < watched.out.size();) {
    const std::size_t comma = watched.out.find(", ", at);  // after the time stamp
    const std::size_t end = watched.out.find('\n', at);
    ASSERT_TRUE(watched.out.compare(at, 5, "time ") == 0 && comma < end) << watched.out;
    lines += watched.out.substr(comma + 2, end + 1 - comma - 2);
    at = end + 1;
  }
  EXPECT_EQ(lines,
            "type 1 (EV_KEY), code 107 (KEY_END), value 1\n"
            "type 0 (EV_SYN), code 0 (SYN_REPORT), value 0\n"
            "type 1 (EV_KEY), code 107 (KEY_END), value 0\n"
            "type 0 (EV_SYN), code 0 (SYN_REPORT), value 0\n");
  input_event records[8] = {};
  EXPECT_EQ(::read(reader, records, sizeof records), static_cast<ssize_t>(4 * sizeof records[0]));
  ::close(reader);
}

// DEVICE names one of the board's two devices; any other path is a usage error and nothing
// is written, and a device replaced by a link is not written through.
TEST_F(Input, FeedWritesIntoNothingButTheBoardsDevices) {
  const testsupport::TempDir dir("feed-target");
  const std::string file = dir / "file";
  ASSERT_EQ(run_shell("printf untouched > " + file).status, 0);
  ASSERT_EQ(::symlink(file.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/input/event1", (dir / "device-link").c_str()), 0);
  for (const std::string& target : {dir / "link", file, dir / "device-link"}) {
    const auto fed = run_shell("boardsim feed " + target + " 2 0 3");
    EXPECT_EQ(fed.status, 2) << target << ": " << fed.err;
    EXPECT_NE(fed.err.find("boardsim: feed: DEVICE '" + target + "' is not 1, 2,"),
              std::string::npos)
        << fed.err;
  }
  EXPECT_EQ(testsupport::read_text(file), "untouched");
  const int probe = ::open("/dev/input/event1", O_RDONLY | O_NONBLOCK);
  input_event event{};
  EXPECT_EQ(::read(probe, &event, sizeof event), -1) << "a refused feed reached the device";
  ::close(probe);
}

}  // namespace
