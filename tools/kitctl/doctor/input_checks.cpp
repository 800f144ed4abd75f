// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kitctl/doctor/check.h"

namespace kitctl::doctor {
namespace {

// What the kit needs of the input device of each role the board table may name.
struct InputNeed {
  const char* role;
  unsigned event_type;            // the capability class the kit relies on
  std::array<unsigned, 5> codes;  // the codes of that class it needs
  // Entries of `codes` past this count are filled with zeros, and 0 is itself a code (REL_X), so
  // loops have to stop here.
  std::size_t code_count;
};

// describe() matches the roles by text. The five keys are codes 103 to 107, and describe_need()
// spells that range out, so a change to them has to be made there too.
constexpr InputNeed kNeeds[] = {
    {"encoder", EV_REL, {REL_X}, 1},
    {"keys", EV_KEY, {KEY_UP, KEY_PAGEUP, KEY_LEFT, KEY_RIGHT, KEY_END}, 5},
};

// One of the board's input devices and what the kit needs of it.
struct InputDevice {
  const char* path;
  std::string check;  // "input.event1": named after the device file
  const char* role;
  const InputNeed& need;
};

// The table's rows are checked when the build reads them: every role is one of kNeeds.
InputDevice describe(const kit::boards::InputDevice& device) {
  const std::string path = device.path;
  const auto need = std::ranges::find_if(
      kNeeds, [&](const InputNeed& candidate) { return device.role == candidate.role; });
  // What follows the last slash names the check: /dev/input/event1 gives input.event1. With no
  // slash, npos + 1 wraps to 0 and the whole path is kept.
  return {device.path, "input." + path.substr(path.rfind('/') + 1), need->role, *need};
}

constexpr std::size_t kBitsPerWord = sizeof(unsigned long) * CHAR_BIT;

bool has_bit(const std::vector<unsigned long>& bits, unsigned bit) {
  // The kernel fills the bitmap as an array of unsigned long, so it is indexed in the same unit:
  // with 64-bit words KEY_UP, 103, is bit 39 of word 1.
  return (bits[bit / kBitsPerWord] >> (bit % kBitsPerWord)) & 1u;
}

std::string describe_need(const InputDevice& device) {
  if (device.need.event_type == EV_REL) return "relative X motion (REL_X, code 0)";
  return "keys 103 to 107";
}

// Asks the open device for its version, name and capabilities in turn. The version query doubles
// as the test that this is an event device at all; `fd` stays the caller's to close.
CheckResult examine(const InputDevice& device, int fd) {
  const std::string path = device.path;
  int version = 0;
  if (::ioctl(fd, EVIOCGVERSION, &version) != 0) {
    if (errno == ENOSYS)
      return {device.check, Status::kWarn,
              path + " cannot be asked for its version here: " + std::strerror(errno),
              "run kitctl doctor natively on the board: this system (an emulator such as "
              "qemu-user?) does not pass input ioctls"};
    return {device.check, Status::kFail,
            path + " is not an input event device (EVIOCGVERSION: " + std::strerror(errno) + ")",
            "make " + path + " the " + device.role +
                " driver's event device: load its module, check the device tree"};
  }
  char name[256] = {};
  // One byte less than the buffer is offered, so the final zero stays in place even for a name
  // that fills it. A failure here costs only the name, shown as "?".
  if (::ioctl(fd, EVIOCGNAME(sizeof name - 1), name) < 0) std::strcpy(name, "?");
  // The version packs three numbers, the lower two in 8 bits each: 0x010001 prints as 1.0.1.
  const std::string identity =
      path + " \"" + name + "\" (input version " + std::to_string(version >> 16) + "." +
      std::to_string((version >> 8) & 0xff) + "." + std::to_string(version & 0xff) + ")";

  // Rounds up to whole words so that code KEY_MAX has a bit: with 64-bit words, (767 + 64) / 64
  // gives 12 words, or 768 bits. The smaller EV_REL bitmap fits too, and bits left unwritten stay
  // 0 and read as missing.
  std::vector<unsigned long> bits((KEY_MAX + kBitsPerWord) / kBitsPerWord, 0);
  const auto bytes = static_cast<unsigned>(bits.size() * sizeof(unsigned long));
  if (::ioctl(fd, EVIOCGBIT(device.need.event_type, bytes), bits.data()) < 0)
    return {device.check, Status::kFail,
            identity + ": its capabilities cannot be read (" + std::strerror(errno) + ")",
            "check the " + std::string(device.role) + " driver"};
  std::string missing;
  for (std::size_t i = 0; i < device.need.code_count; ++i)
    if (!has_bit(bits, device.need.codes[i]))
      missing += (missing.empty() ? "" : ", ") + std::to_string(device.need.codes[i]);
  if (!missing.empty())
    return {device.check, Status::kFail,
            identity + " does not report " + describe_need(device) + ": missing code(s) " + missing,
            "the kit reads the " + std::string(device.role) + " on " + path +
                ": check which driver took that number (load order of the input modules) and "
                "its device tree node"};
  return {device.check, Status::kOk, identity + " reports " + describe_need(device), ""};
}

CheckResult check_device(const InputDevice& device) {
  const std::string path = device.path;
  const int fd = ::open(device.path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    return {device.check, Status::kFail, path + " does not exist",
            "load the input-driver modules (kitctl tarnel_factory insModEncoder) and check the "
            "device tree"};
  if (fd < 0) {
    // Saved at once, because the calls that build the message may change errno.
    const int error = errno;
    // Only a refusal that root would not meet is fixed by running as root.
    const bool refused = (error == EACCES || error == EPERM) && ::geteuid() != 0;
    return {device.check, Status::kFail,
            path + " cannot be opened for reading by uid " + std::to_string(::getuid()) + ": " +
                std::strerror(error),
            refused ? "run the host as root or as a member of the device's group (input)"
                    : path + " must be the " + device.role +
                          " driver's event device: see what is there instead (ls -l " + path + ")"};
  }
  // examine() returns from several places; closing the descriptor after it covers them all.
  CheckResult result = examine(device, fd);
  ::close(fd);
  return result;
}

}  // namespace

void check_input(const Board& board, Report& report) {
  for (const auto& board_device : board.inputs) {
    const InputDevice device = describe(board_device);
    // Adds one result for each row of the board's table, in its order, under the same name that
    // check_device() gives its own results.
    report.push_back(bounded_check(device.check, [&] { return check_device(device); }));
  }
}

}  // namespace kitctl::doctor
