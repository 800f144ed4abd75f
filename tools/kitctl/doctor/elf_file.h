// SPDX-License-Identifier: MIT
// Just enough of an ELF reader for kitctl doctor: the header's identity and one section's
// bytes, from a file image held in memory, every offset checked against its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kitctl::doctor {

struct ElfHeader {
  unsigned elf_class;  // ELFCLASS32 or ELFCLASS64
  std::uint16_t type;  // ET_REL for a kernel module, ET_DYN for a shared library
  std::uint16_t machine;
  std::uint32_t flags;
};

// The header of a little-endian ELF image; nothing when `image` is anything else.
std::optional<ElfHeader> read_elf_header(std::string_view image);

// The bytes of the section called `name`; nothing when the image has none or is malformed.
std::optional<std::string_view> elf_section(std::string_view image, const ElfHeader& header,
                                            std::string_view name);

// The machine this program runs as: does `header` describe code it could load?
bool is_native_elf(const ElfHeader& header);

// "ARM", "x86-64", … for a report.
std::string machine_name(const ElfHeader& header);

}  // namespace kitctl::doctor
