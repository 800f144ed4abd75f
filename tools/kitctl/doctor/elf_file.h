// SPDX-License-Identifier: MIT
// Just enough of an ELF reader for kitctl doctor: the header's identity and one section's
// bytes. It reads a file piece by piece, the header first and then only what it needs, every
// offset checked, so that a file of any size and content costs a few kilobytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kitctl::doctor {

// Where the reader takes its bytes: exactly `size` bytes at `offset`, or nothing when the
// file does not hold them all or cannot be read.
using ReadAt = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t size)>;

// The bytes of the file at `path`, which stays open for as long as the reader is kept; an
// empty reader, with `error` set to errno, when the file cannot be opened.
ReadAt open_for_reading(const std::string& path, int& error);

struct ElfHeader {
  unsigned elf_class;   // ELFCLASS32 or ELFCLASS64
  unsigned byte_order;  // ELFDATA2LSB or ELFDATA2MSB
  std::uint16_t type;   // ET_REL for a kernel module, ET_DYN for a shared library
  std::uint16_t machine;
  std::uint32_t flags;
  std::uint64_t section_table;  // the file offset of the section headers
  std::uint16_t section_count;
  std::uint16_t section_entry_size;
  std::uint16_t names_index;  // the section holding the sections' names
};

// The header of an ELF file of either class and byte order; nothing for anything else.
std::optional<ElfHeader> read_elf_header(const ReadAt& read);

// The bytes of the section called `name`; nothing when the file has none, when it is larger
// than `max_size`, or when the file is malformed.
std::optional<std::string> read_elf_section(const ReadAt& read, const ElfHeader& header,
                                            std::string_view name, std::size_t max_size);

// Built for the machine this program runs as: the same class, byte order and machine.
bool is_this_machine(const ElfHeader& header);

// Code this program could load: built for this machine and for its calling convention.
bool is_native_elf(const ElfHeader& header);

// "32-bit ARM, hard-float (ELF32)", "x86-64 (ELF64, big-endian)", … for a report.
std::string machine_name(const ElfHeader& header);

// machine_name of the program that runs (read from /proc/self/exe), "this machine's" when it
// cannot be read.
std::string this_machine_name();

}  // namespace kitctl::doctor
