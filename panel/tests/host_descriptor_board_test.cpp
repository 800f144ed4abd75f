// SPDX-License-Identifier: MIT
// A descriptor the host stores in keypaddev_fd: the encoder reader finishes the read it is
// blocked in on the old one and reads the new one from its next turn on.
#include <dirent.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>

#include "panel/tests/board_input.h"
#include "testsupport/board_fixture.h"

namespace {

using namespace panel_test;

// One record as the event devices deliver it, in this platform's layout.
input_event record(std::int32_t value, std::uint16_t type = EV_REL) {
  input_event event{};
  event.type = type;
  event.code = REL_X;
  event.value = value;
  return event;
}

// True while some thread of this process is blocked in a read of one record from fd, as
// the kernel shows it (under qemu too: the host's read carries the same descriptor and size).
bool a_thread_waits_for_a_record(int fd) {
  DIR* tasks = opendir("/proc/self/task");
  bool waiting = false;
  while (const dirent* task = readdir(tasks)) {
    const std::string path = std::string("/proc/self/task/") + task->d_name + "/syscall";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) continue;
    long number = 0;
    unsigned long descriptor = 0, buffer = 0, size = 0;
    if (std::fscanf(file, "%ld %lx %lx %lx", &number, &descriptor, &buffer, &size) == 4 &&
        descriptor == static_cast<unsigned long>(fd) && size == sizeof(input_event))
      waiting = true;
    std::fclose(file);
  }
  closedir(tasks);
  return waiting;
}

using HostDescriptor = testsupport::BoardTest;
TEST_F(HostDescriptor, IsReadFromTheTurnAfterThePendingRead) {
  ASSERT_EQ(psbInit(), 0);
  ASSERT_TRUE(eventually([] { return a_thread_waits_for_a_record(shared(keypaddev_fd)); }));
  std::array<int, 2> pipe_ends;
  ASSERT_EQ(pipe(pipe_ends.data()), 0);

  set_shared(keypaddev_fd, pipe_ends[0]);
  step(1);  // ends the read already waiting on the device
  ASSERT_TRUE(slot_becomes(1));
  psbClearValue();

  const input_event from_host = record(-1);
  ASSERT_EQ(write(pipe_ends[1], &from_host, sizeof from_host),
            static_cast<ssize_t>(sizeof from_host));
  EXPECT_TRUE(slot_becomes(2));
  psbClearValue();

  // A short read is not a record: the stale bytes of the previous one must not be mapped.
  SlotWatcher watcher;
  const input_event torn = record(-1);
  ASSERT_EQ(write(pipe_ends[1], &torn, offsetof(input_event, value)),
            static_cast<ssize_t>(offsetof(input_event, value)));
  EXPECT_TRUE(eventually([&] {
    int pending = 0;
    return ioctl(pipe_ends[0], FIONREAD, &pending) == 0 && pending == 0;
  }));
  const input_event marker = record(1);
  ASSERT_EQ(write(pipe_ends[1], &marker, sizeof marker), static_cast<ssize_t>(sizeof marker));
  ASSERT_TRUE(slot_becomes(1));
  EXPECT_EQ(watcher.stop(), (std::vector<std::int32_t>{0, 1}));

  // The reader maps code and value whatever the type, which no event device would pass.
  const struct {
    std::uint16_t type;
    std::int32_t value, key;
  } typed[] = {{EV_ABS, -1, 2}, {EV_KEY, 1, 1}, {EV_SYN, -1, 2}};
  for (const auto& c : typed) {
    psbClearValue();
    const input_event event = record(c.value, c.type);
    ASSERT_EQ(write(pipe_ends[1], &event, sizeof event), static_cast<ssize_t>(sizeof event));
    EXPECT_TRUE(slot_becomes(c.key)) << "type " << c.type;
  }
}

}  // namespace
