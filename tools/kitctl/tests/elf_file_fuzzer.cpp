// SPDX-License-Identifier: MIT
// Any file as a module or a library: doctor's ELF reader must stay inside the file, never ask
// for more than its bounds allow, however large the file claims its parts to be, and return a
// section no larger than it was allowed.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tools/kitctl/doctor/elf_file.h"

namespace {

constexpr std::size_t kSectionLimit = 4096;
// The header, then at most every section's header (64 bytes) and the start of its name, the
// names section's header again, and the section found.
constexpr std::uint64_t kMostBytesAsked =
    64 + (65535 + 1) * (64 + sizeof ".modinfo") + kSectionLimit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  std::uint64_t asked = 0;
  const kitctl::doctor::ReadAt read = [&](std::uint64_t offset,
                                          std::size_t length) -> std::optional<std::string> {
    asked += length;
    if (offset > file.size() || file.size() - offset < length) return std::nullopt;
    return std::string(file.substr(offset, length));
  };
  const auto header = kitctl::doctor::read_elf_header(read);
  if (!header) return 0;
  kitctl::doctor::machine_name(*header);
  kitctl::doctor::is_native_elf(*header);
  const auto section = kitctl::doctor::read_elf_section(read, *header, ".modinfo", kSectionLimit);
  if (section && section->size() > kSectionLimit) std::abort();
  if (asked > kMostBytesAsked) std::abort();
  return 0;
}
