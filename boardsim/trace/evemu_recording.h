// SPDX-License-Identifier: MIT
// evemu recordings of the board's input devices, as Debian's evemu-tools write and read them:
// a description of one device (`N:` its name, `I:` its id, `P:` its properties, `B:` the
// event bits it declares), then one `E: SEC.USEC TYPE CODE VALUE` line per event. A recording
// carries no record size: it plays on a board of either size. Shared by boardsim and the
// emulated board's host side, so both boards read and write recordings alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boardsim/server/input_core.h"

namespace boardsim::evemu {

struct RecordedEvent {
  std::uint64_t time_us;  // since the recording's start
  InputEvent event;
};

struct Recording {
  std::string name;           // the `N:` line's, or empty when there is none
  std::size_t name_line = 0;  // its line number
  std::vector<RecordedEvent> events;
};

// Reads a whole recording; nothing on error, with `error_line` (1-based) and `error` saying
// where and what. Every line is checked before anything may be fed.
std::optional<Recording> parse_recording(std::string_view text, std::size_t& error_line,
                                         std::string& error);

// The board's device (kInputDevices) a recorded device's name stands for: the simulated
// board's driver names ("rotary-encoder", "gpio-keys") and the emulated board's ("kitboard
// rotary encoder", "kitboard keys"). Nothing for any other name.
const InputDevice* device_named(std::string_view name);

// The description evemu-record writes before the events, for `device` under `name`, with
// `kernel` (the kernel's release) in its comment.
std::string header(const InputDevice& device, std::string_view name, std::string_view kernel);

// evemu-record's line between the description and the events.
std::string events_banner();

// One `E:` line (with evemu's comment) for `event` at `time_us` (evemu-record counts from a
// microsecond before the first event);
// `last_report_us` is the time of the previous SYN_REPORT (for the "+N ms" of a SYN_REPORT's
// comment), updated by a SYN_REPORT.
std::string event_line(std::uint64_t time_us, const InputEvent& event,
                       std::uint64_t& last_report_us);

}  // namespace boardsim::evemu
