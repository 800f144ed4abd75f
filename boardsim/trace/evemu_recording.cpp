// SPDX-License-Identifier: MIT
#include "boardsim/trace/evemu_recording.h"

#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>

#include "boardsim/client/input_names.h"

namespace boardsim::evemu {
namespace {

// Counting '\r' as blank lets recordings with CRLF line ends parse like any others.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The views point into `text`, which must outlive them. Runs of blanks count as one separator, so
// no word is ever empty and blank input gives an empty list.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_blank(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_blank(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// Succeeds only if the whole word is a number that fits `Number`. from_chars skips no blanks and
// takes no 0x prefix, and it accepts a minus sign only for signed types, so "-1" fails for the hex
// fields but passes for an event's value.
template <typename Number>
bool read_number(std::string_view word, int base, Number& number) {
  if (word.empty() || word.front() == '+') return false;
  const auto [end, result] = std::from_chars(word.data(), word.data() + word.size(), number, base);
  return result == std::errc() && end == word.data() + word.size();
}

// Hex words of 1 to `digits` digits.
bool hex_words(std::span<const std::string_view> words, std::size_t digits) {
  // Only a target for the parse; the value is dropped. An empty list passes, so callers check the
  // word count themselves.
  unsigned value = 0;
  for (const auto word : words)
    if (word.size() > digits || !read_number(word, 16, value)) return false;
  return true;
}

bool decimal_words(std::span<const std::string_view> words) {
  std::int32_t value = 0;
  for (const auto word : words)
    if (!read_number(word, 10, value)) return false;
  return true;
}

// The description's lines but N:, each as evemu writes it; "" when `line` is well formed.
std::string check_description(char kind, std::string_view rest) {
  const auto words = words_of(rest);
  const std::span<const std::string_view> all(words);
  switch (kind) {
    case 'I':
      return words.size() == 4 && hex_words(all, 4)
                 ? ""
                 : "I: takes four hex numbers (bus, vendor, product, version)";
    case 'P':
      return !words.empty() && hex_words(all, 2) ? "" : "P: takes hex bytes";
    case 'B':
      return words.size() >= 2 && hex_words(all, 2)
                 ? ""
                 : "B: takes an event type and hex bytes of its bits";
    // Five words are the axis and four numbers; a sixth, the resolution, may be absent. Only the
    // axis is hex.
    case 'A':
      return words.size() >= 5 && hex_words(all.first(1), 2) && decimal_words(all.subspan(1))
                 ? ""
                 : "A: takes an axis and its minimum, maximum, fuzz, flat (and resolution)";
    // Only L and S get here: parse_recording refuses unknown letters and handles N and E itself.
    default:  // L:, S:
      return words.size() == 2 && hex_words(all.first(1), 2) && decimal_words(all.subspan(1))
                 ? ""
                 : std::string(1, kind) + ": takes a code in hex and its state";
  }
}

// `E: SEC.USEC TYPE CODE VALUE`, then evemu's comment if any; "" when it is one.
std::string parse_event(std::string_view rest, RecordedEvent& out) {
  // The comment is cut off before the words are counted. A '#' must follow a blank, which the tab
  // written by event_line satisfies; "0001#" is refused.
  if (const auto comment = rest.find('#'); comment != std::string_view::npos) {
    if (comment == 0 || !is_blank(rest[comment - 1])) return "E: has a '#' inside its fields";
    rest = rest.substr(0, comment);
  }
  const auto words = words_of(rest);
  static constexpr char kShape[] =
      "E: takes SEC.USEC (six digits of microseconds), TYPE and CODE (hex, to ffff) and VALUE "
      "(a 32-bit decimal)";
  if (words.size() != 4) return kShape;
  const std::string_view time = words[0];
  const auto dot = time.find('.');
  std::uint64_t seconds = 0;
  std::uint32_t micros = 0;
  std::uint16_t type = 0, code = 0;
  std::int32_t value = 0;
  // At most ten digits of seconds keep the microsecond total far inside 64 bits. Exactly six
  // digits after the dot are needed because they are read as a plain integer: "1.5" would
  // otherwise mean 5 microseconds.
  if (dot == std::string_view::npos || dot == 0 || dot > 10 || time.size() - dot - 1 != 6 ||
      !read_number(time.substr(0, dot), 10, seconds) ||
      !read_number(time.substr(dot + 1), 10, micros) || words[1].size() > 4 ||
      !read_number(words[1], 16, type) || words[2].size() > 4 || !read_number(words[2], 16, code) ||
      !read_number(words[3], 10, value))
    return kShape;
  // For example, "1.000250" becomes 1 * 1000000 + 250 = 1000250.
  out = {seconds * 1000000 + micros, {type, code, value}};
  return "";
}

}  // namespace

// Stops at the first bad line and returns nothing, so a caller never gets part of a recording. The
// two error outputs are written only on failure. No line is mandatory: empty text gives a
// recording without name or events.
std::optional<Recording> parse_recording(std::string_view text, std::size_t& error_line,
                                         std::string& error) {
  Recording recording;
  std::size_t number = 0;
  const auto fail = [&](std::string problem) {
    error_line = number;
    error = std::move(problem);
    return std::nullopt;
  };
  for (std::size_t at = 0; at < text.size();) {
    // The last line may lack its newline: find then gives npos, which min turns into the end of
    // the text, and `at` moves past it to end the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // Counted before any check, so skipped blank and comment lines still count and the reported
    // number matches a text editor's.
    ++number;
    if (line.find('\0') != std::string_view::npos) return fail("holds a NUL byte");
    std::size_t first = 0;
    while (first < line.size() && is_blank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;
    // Blanks may precede a comment, but a line's letter must stand in the first column with the
    // colon right after it.
    if (first != 0 || line.size() < 2 || line[1] != ':')
      return fail("is not an evemu line (N:, I:, P:, B:, A:, L:, S:, E: or a # comment)");
    const char kind = line[0];
    const std::string_view rest = line.substr(2);
    if (kind == 'E') {
      RecordedEvent event{};
      if (std::string problem = parse_event(rest, event); !problem.empty()) return fail(problem);
      // Equal times are fine, as the events of one report often share a timestamp; only going
      // backwards is refused.
      if (!recording.events.empty() && event.time_us < recording.events.back().time_us)
        return fail("its time is before the previous event's");
      recording.events.push_back(event);
      continue;
    }
    if (std::string_view("NIPBALS").find(kind) == std::string_view::npos)
      return fail("is not an evemu line (N:, I:, P:, B:, A:, L:, S:, E: or a # comment)");
    if (!recording.events.empty())
      return fail(std::string(1, kind) + ": describes the device after its events");
    if (kind == 'N') {
      std::size_t start = 0;
      while (start < rest.size() && is_blank(rest[start])) ++start;
      // Only the ends are trimmed; blanks inside a name such as "kitboard keys" are kept.
      std::size_t stop = rest.size();
      while (stop > start && is_blank(rest[stop - 1])) --stop;
      if (stop == start) return fail("N: names no device");
      // Line numbers start at 1, so a name_line of 0 means no name has been seen yet.
      if (recording.name_line != 0) return fail("a second N: line (a recording is of one device)");
      recording.name = std::string(rest.substr(start, stop - start));
      recording.name_line = number;
      continue;
    }
    if (std::string problem = check_description(kind, rest); !problem.empty()) return fail(problem);
  }
  return recording;
}

// The match is exact, including case. The indexes rely on kInputDevices holding the encoder first
// and the keys second, so a change of order there must be made here too.
const InputDevice* device_named(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::size_t>, 4> kNames = {{
      {"rotary-encoder", 0},
      {"kitboard rotary encoder", 0},
      {"gpio-keys", 1},
      {"kitboard keys", 1},
  }};
  for (const auto& [known, index] : kNames)
    if (known == name) return &kInputDevices[index];
  return nullptr;
}

namespace {

// The event types evemu-record writes bits for, and how many bytes of bits each has: libevdev's
// largest code of the type, rounded up to whole lines of eight bytes.
struct BitsLine {
  unsigned type;
  // Must be a multiple of eight, since header() prints the mask in whole rows of eight. EV_KEY's
  // codes end at 767, which takes 96 bytes.
  std::size_t bytes;
};
constexpr BitsLine kBitsLines[] = {
    {EV_SYN, 8}, {EV_KEY, 96}, {EV_REL, 8}, {EV_ABS, 8}, {EV_MSC, 8},
    {EV_SW, 8},  {EV_LED, 8},  {EV_SND, 8}, {EV_REP, 8}, {EV_FF, 16},
};

std::string named(std::span<const InputName> names, std::optional<unsigned> type, unsigned number) {
  const auto name = input_name(names, type, number);
  return name ? std::string(*name) : "(null)";
}

// The result is cut at 159 characters. The arguments go straight to snprintf, so they must match
// the pattern, and strings must be passed as C strings.
std::string format(const char* pattern, auto... values) {
  char line[160];
  std::snprintf(line, sizeof line, pattern, values...);
  return line;
}

}  // namespace

// parse_recording accepts the result as long as `name` is a single line that isn't blank. The name
// is joined in directly, not through format(), so its length isn't limited.
std::string header(const InputDevice& device, std::string_view name, std::string_view kernel) {
  const std::string shown(name);
  std::string text = "# EVEMU 1.3\n# Kernel: " + std::string(kernel) + "\n# Input device name: \"" +
                     shown +
                     "\"\n# Input device ID: bus 0x19 vendor 0000 product 0000 version 0000\n"
                     "# Supported events:\n#   Event type 0 (EV_SYN)\n";
  // As evemu lists them: every code below SYN_MAX, named or not.
  for (unsigned code = SYN_REPORT; code < SYN_MAX; ++code)
    text += format("#     Event code %u (%s)\n", code, named(kCodeNames, EV_SYN, code).c_str());
  text += format("#     Event code %u (SYN_MAX)\n", unsigned{SYN_MAX});
  text += format("#   Event type %u (%s)\n", device.event_type,
                 named(kTypeNames, std::nullopt, device.event_type).c_str());
  for (const unsigned code : device.declared_codes())
    text += format("#     Event code %u (%s)\n", code,
                   named(kCodeNames, device.event_type, code).c_str());
  // The board's drivers are platform devices (BUS_HOST) with no vendor, product or version.
  text += "# Properties:\nN: " + shown + "\nI: 0019 0000 0000 0000\nP: 00 00 00 00 00 00 00 00\n";
  for (const BitsLine& bits : kBitsLines) {
    std::vector<unsigned char> mask(bits.bytes, 0);
    // Bits 0, 1 and 3 make this byte 0b.
    if (bits.type == EV_SYN) {
      // The line of type 0 holds EV_SYN's codes, which the kernel gives every device.
      mask[0] = 1u << SYN_REPORT | 1u << SYN_CONFIG | 1u << SYN_DROPPED;
    } else if (bits.type == device.event_type) {
      // Eight codes share a byte, lowest bit first: code 114 sets bit 2 of byte 14, which prints
      // as 04. A declared code must lie below bytes * 8 for its type.
      for (const unsigned code : device.declared_codes()) mask[code / 8] |= 1u << (code % 8);
    }
    // The type is repeated on every row, so EV_KEY's 96 bytes become twelve B: lines.
    for (std::size_t at = 0; at < mask.size(); at += 8) {
      text += format("B: %02x", bits.type);
      for (std::size_t i = at; i < at + 8; ++i) text += format(" %02x", mask[i]);
      text += "\n";
    }
  }
  return text;
}

// Each line starts with '#', so parse_recording skips the banner as a comment.
std::string events_banner() {
  return "################################\n"
         "#      Waiting for events      #\n"
         "################################\n";
}

// The caller keeps `last_report_us` between calls and passes events in time order, because the
// difference is unsigned. Reports at 2500 and 12900 microseconds give "+10ms", the remainder being
// dropped.
std::string event_line(std::uint64_t time_us, const InputEvent& event,
                       std::uint64_t& last_report_us) {
  std::string line =
      format("E: %" PRIu64 ".%06" PRIu64 " %04x %04x %04d\t", time_us / 1000000, time_us % 1000000,
             unsigned{event.type}, unsigned{event.code}, int{event.value});
  if (event.type == EV_SYN && event.code == SYN_REPORT) {
    line += format("# ------------ SYN_REPORT (0) ---------- +%" PRIu64 "ms\n",
                   (time_us - last_report_us) / 1000);
    last_report_us = time_us;
    return line;
  }
  return line + format("# %s / %-20s %d\n", named(kTypeNames, std::nullopt, event.type).c_str(),
                       named(kCodeNames, event.type, event.code).c_str(), int{event.value});
}

}  // namespace boardsim::evemu
