// SPDX-License-Identifier: MIT
// A board's change stream (boardsim/protocol/change_stream.h) as a VCD trace (IEEE 1364 value
// change dump) that waveform viewers read: every GPIO line's value and direction, every PWM
// channel's state, the backlight level, the board's modules and its keys and encoder, over
// time in microseconds since the board's start line. Both boards' traces are made here.
// Numbers (levels, times in ns, positions) are VCD reals, whole numbers each: the vector form
// ("b1010 id") stops the sigrok of Debian 12 (libsigrok 0.5.2, 1-bit vectors only) reading
// the rest of the file without a warning, while it passes over reals.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "boardsim/protocol/change_stream.h"

namespace boardsim {

class VcdTrace {
 public:
  VcdTrace();

  // Takes the changes of one line of the stream; kinds and fields it does not know are skipped.
  void add(const state::Change& change);
  // Takes each line of `lines` (whole lines, each ending in a line feed).
  void add_lines(std::string_view lines);
  // The whole trace so far, as a VCD file; `version` goes into its $version.
  std::string vcd(std::string_view version) const;

 private:
  // A signal's place in the header: its scope, its order there, its name.
  struct SignalKey {
    std::string scope;
    std::uint64_t order;
    std::string name;
    bool operator<(const SignalKey& other) const {
      return std::tie(scope, order, name) < std::tie(other.scope, other.order, other.name);
    }
  };
  struct Signal {
    SignalKey key;
    bool number;        // a real (a level, a time in ns, a position), else a wire
    std::string reset;  // its value at the board's start and after a reset
    std::string value;  // its value now
  };
  struct ValueChange {
    std::uint64_t micros;
    std::size_t signal;
    std::string value;
  };

  std::size_t signal(const SignalKey& key, bool number, std::string_view reset);
  void set(std::size_t signal, std::string value);
  void set_number(std::size_t signal, std::int64_t number);
  void add_gpio(const state::Change& change);
  void add_pwm(const state::Change& change);
  void add_input(const state::Change& change);
  void reset_all();

  std::vector<Signal> signals_;
  std::map<SignalKey, std::size_t> by_key_;
  std::vector<ValueChange> changes_;
  std::size_t backlight_ = 0;
  std::vector<std::size_t> modules_;
  bool started_ = false;
  std::uint64_t origin_ = 0;  // the stream's time of the trace's #0
  std::uint64_t now_ = 0;     // the trace's time of the latest line
};

}  // namespace boardsim

namespace boardsim {

// Writes `trace` as the whole content of the file open at `fd` (written from its start, cut
// to its length); 0, or the errno of what failed.
int write_vcd_file(int fd, const VcdTrace& trace);

}  // namespace boardsim
