// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <linux/input.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string_view>

#include <boardkit/panel/input.h>
#include "common/export.h"
#include "panel/shared_word.h"
// The build names the one profile this library carries: panel/profiles/<board>.h, which it
// generates from the board table.
#include KIT_PANEL_BOARD_PROFILE

using kit::panel::kPanelProfile;
using kit::panel::load_word;
using kit::panel::store_word;

// The board's 32-bit record; a mismatch here would misread every event on the board.
static_assert(sizeof(long) != 4 || sizeof(input_event) == 16);
// Each reader opens its own device: two readers of one device would share its events.
static_assert(std::string_view(kPanelProfile.encoder_device) !=
              std::string_view(kPanelProfile.keys_device));

extern "C" {
KIT_API std::int32_t keyValue = 0;
KIT_API std::int32_t keypaddev_fd = 0;
KIT_API std::int32_t keypaddev_fdex = 0;
}

namespace {

using Lookup = std::int32_t (*)(std::int32_t code, std::int32_t value);

// Caps each reader at about a thousand events a second so a flood cannot starve the host;
// faster events wait in the device's own queue.
constexpr useconds_t kPauseAfterReadMicroseconds = 1000;

// The descriptor is loaded at every turn so that one the host stores is used from the next.
// Only a whole record is mapped: a short read (possible only on a descriptor the host put
// there that is not an event device) would hand stale bytes to the lookup.
[[noreturn]] void read_events_forever(std::int32_t& descriptor, Lookup lookup) {
  for (;;) {
    input_event event;
    if (read(load_word(descriptor), &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
      const std::int32_t key = lookup(event.code, event.value);
      if (key != 0) store_word(keyValue, key);
    }
    usleep(kPauseAfterReadMicroseconds);
  }
}

struct Reader {
  const char* device;
  std::int32_t& descriptor;
  void* (*routine)(void*);
  // Set while a start is under way or the reader runs: a reader lives as long as the process,
  // so a second one would only steal events from the first and share the key flag unlocked.
  std::atomic<bool>& claimed;
};

std::atomic<bool> encoder_claimed{false};
std::atomic<bool> key_claimed{false};

std::int32_t start_reader(const Reader& reader) {
  bool expected = false;
  if (!reader.claimed.compare_exchange_strong(expected, true)) return PSB_READER_RUNNING;
  const int fd = open(reader.device, O_RDONLY);
  store_word(reader.descriptor, fd);
  if (fd < 0) {
    reader.claimed.store(false);
    return -1;
  }
  pthread_t thread;
  const int error = pthread_create(&thread, nullptr, reader.routine, nullptr);
  if (error != 0) reader.claimed.store(false);
  return error;
}

}  // namespace

extern "C" {

KIT_API void* psbHandler(void*) { read_events_forever(keypaddev_fd, retKey); }

KIT_API void* psbexHandler(void*) { read_events_forever(keypaddev_fdex, retKeyex); }

KIT_API std::int32_t psbInit(void) {
  return start_reader({kPanelProfile.encoder_device, keypaddev_fd, psbHandler, encoder_claimed});
}

KIT_API std::int32_t psbexInit(void) {
  return start_reader({kPanelProfile.keys_device, keypaddev_fdex, psbexHandler, key_claimed});
}

KIT_API std::int32_t psbGetValue(void) { return load_word(keyValue); }

KIT_API void psbClearValue(void) { store_word(keyValue, 0); }

}  // extern "C"
