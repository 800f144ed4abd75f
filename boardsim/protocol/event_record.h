// SPDX-License-Identifier: MIT
// An input event record as the kernel's evdev hands it out, in the two forms the kit meets:
// 16 bytes on the 32-bit board, 24 bytes on x86_64 (little-endian in both), time stamped now.
// Shared by `boardsim feed`, watch and record, the board's event devices and the test-side
// client.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace boardsim::state {

// `record_size` is 16 or 24.
inline std::string event_record(std::size_t record_size, std::uint16_t type, std::uint16_t code,
                                std::int32_t value) {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  const std::size_t time_size = (record_size - 8) / 2;  // seconds, then microseconds
  std::string record(record_size, '\0');
  char* out = record.data();
  const auto put_time = [&](std::int64_t field, std::size_t offset) {
    if (time_size == 4) {
      const auto narrow = static_cast<std::uint32_t>(field);
      std::memcpy(out + offset, &narrow, 4);
    } else {
      std::memcpy(out + offset, &field, 8);
    }
  };
  put_time(now.tv_sec, 0);
  put_time(now.tv_usec, time_size);
  std::memcpy(out + 2 * time_size, &type, 2);
  std::memcpy(out + 2 * time_size + 2, &code, 2);
  std::memcpy(out + 2 * time_size + 4, &value, 4);
  return record;
}

// A record of `record_size` bytes (16 or 24) taken apart: event_record's inverse.
struct RecordFields {
  std::int64_t seconds;
  std::int64_t microseconds;
  std::uint16_t type;
  std::uint16_t code;
  std::int32_t value;
};

inline RecordFields decode_event_record(const void* record, std::size_t record_size) {
  const auto* in = static_cast<const unsigned char*>(record);
  const std::size_t time_size = (record_size - 8) / 2;  // seconds, then microseconds
  const auto get_time = [&](std::size_t offset) -> std::int64_t {
    if (time_size == 4) {
      std::int32_t narrow = 0;
      std::memcpy(&narrow, in + offset, 4);
      return narrow;
    }
    std::int64_t wide = 0;
    std::memcpy(&wide, in + offset, 8);
    return wide;
  };
  RecordFields fields{get_time(0), get_time(time_size), 0, 0, 0};
  std::memcpy(&fields.type, in + 2 * time_size, 2);
  std::memcpy(&fields.code, in + 2 * time_size + 2, 2);
  std::memcpy(&fields.value, in + 2 * time_size + 4, 4);
  return fields;
}

}  // namespace boardsim::state
