// SPDX-License-Identifier: MIT
#include "boardsim/server/event_feed.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace boardsim {
namespace {

// Builds input event records and feeds one to a device from the command line. The feed command
// checks its arguments, has the record packed with 32-bit or 64-bit time fields according to the
// record size, and hands it to the device in a single write. Bad arguments end with status 2, a
// failed open or write with 1.
template <typename Seconds>
std::string pack_record(std::uint16_t type, std::uint16_t code, std::int32_t value) {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  const Seconds sec = static_cast<Seconds>(now.tv_sec);
  const Seconds usec = static_cast<Seconds>(now.tv_usec);
  // Two time fields, then 8 bytes for type (2), code (2) and value (4): 2 * 4 + 8 = 16 with 32-bit
  // fields, 2 * 8 + 8 = 24 with 64-bit ones.
  std::string record(2 * sizeof(Seconds) + 8, '\0');
  char* out = record.data();
  std::memcpy(out, &sec, sizeof sec);
  std::memcpy(out + sizeof sec, &usec, sizeof usec);
  std::memcpy(out + 2 * sizeof sec, &type, 2);
  std::memcpy(out + 2 * sizeof sec + 2, &code, 2);
  std::memcpy(out + 2 * sizeof sec + 4, &value, 4);
  return record;
}

std::optional<long> parse_number(const char* text, long min, long max) {
  char* end = nullptr;
  // strtol reports overflow only through errno, so an old value must be cleared first. Base 0 lets
  // the user write 0x10 or 020 for 16.
  errno = 0;
  const long value = std::strtol(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value < min || value > max) return std::nullopt;
  return value;
}

int usage_error(const char* what) {
  std::fprintf(
      stderr,
      "boardsim feed: %s\nusage: boardsim feed [--record-size 16|24] DEVICE TYPE CODE VALUE\n",
      what);
  return 2;
}

}  // namespace

std::string input_event_record(std::size_t record_size, std::uint16_t type, std::uint16_t code,
                               std::int32_t value) {
  // Every size but 16 gets the 24-byte form, so callers have to check the size themselves.
  return record_size == 16 ? pack_record<std::uint32_t>(type, code, value)
                           : pack_record<std::uint64_t>(type, code, value);
}

int run_feed_command(int argc, char** argv) {
  std::size_t record_size = sizeof(input_event);
  int i = 0;
  if (i < argc && std::strncmp(argv[i], "--record-size", 13) == 0) {
    // In the form --record-size=24 the value starts at index 14, just after the '='; otherwise it
    // is the next argument.
    const char* size_text = argv[i][13] == '=' ? argv[i] + 14 : (++i < argc ? argv[i] : "");
    const auto size = parse_number(size_text, 16, 24);
    if (!size || (*size != 16 && *size != 24)) return usage_error("--record-size is 16 or 24");
    record_size = static_cast<std::size_t>(*size);
    ++i;
  }
  if (argc - i != 4) return usage_error("needs DEVICE TYPE CODE VALUE");
  std::string device = argv[i];
  // Shorthand: 1 stands for /dev/input/event1; other texts are used as the path unchanged.
  if (device == "1" || device == "2") device = "/dev/input/event" + device;
  const auto type = parse_number(argv[i + 1], 0, 0xffff);
  const auto code = parse_number(argv[i + 2], 0, 0xffff);
  const auto value = parse_number(argv[i + 3], INT32_MIN, INT32_MAX);
  if (!type || !code || !value)
    return usage_error("TYPE and CODE are 0..65535, VALUE a 32-bit integer");

  const std::string record =
      input_event_record(record_size, static_cast<std::uint16_t>(*type),
                         static_cast<std::uint16_t>(*code), static_cast<std::int32_t>(*value));
  const int fd = ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "boardsim feed: %s: %s\n", device.c_str(), std::strerror(errno));
    return 1;
  }
  // One write of at most PIPE_BUF bytes: the reader gets the record whole.
  const ssize_t n = ::write(fd, record.data(), record.size());
  // Saved before close, which may change errno.
  const int saved = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(record.size())) {
    std::fprintf(stderr, "boardsim feed: %s: %s\n", device.c_str(),
                 n < 0 ? std::strerror(saved) : "short write");
    return 1;
  }
  return 0;
}

}  // namespace boardsim
