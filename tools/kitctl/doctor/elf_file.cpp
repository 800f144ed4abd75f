// SPDX-License-Identifier: MIT
#include "tools/kitctl/doctor/elf_file.h"

#include <elf.h>

#include <cstring>

namespace kitctl::doctor {
namespace {

template <typename Record>
std::optional<Record> record_at(std::string_view image, std::uint64_t offset) {
  if (offset > image.size() || image.size() - offset < sizeof(Record)) return std::nullopt;
  Record record;
  std::memcpy(&record, image.data() + offset, sizeof record);
  return record;
}

template <typename Ehdr, typename Shdr>
std::optional<std::string_view> find_section(std::string_view image, std::string_view name) {
  const auto header = record_at<Ehdr>(image, 0);
  if (!header || header->e_shentsize != sizeof(Shdr) || header->e_shstrndx >= header->e_shnum)
    return std::nullopt;
  const auto section_at = [&](unsigned index) {
    return record_at<Shdr>(image, header->e_shoff + std::uint64_t{index} * sizeof(Shdr));
  };
  const auto names = section_at(header->e_shstrndx);
  if (!names || names->sh_offset > image.size() || image.size() - names->sh_offset < names->sh_size)
    return std::nullopt;
  const std::string_view name_table = image.substr(names->sh_offset, names->sh_size);
  for (unsigned i = 0; i < header->e_shnum; ++i) {
    const auto section = section_at(i);
    if (!section || section->sh_name >= name_table.size()) return std::nullopt;
    const std::string_view rest = name_table.substr(section->sh_name);
    if (rest.substr(0, rest.find('\0')) != name) continue;
    if (section->sh_type == SHT_NOBITS || section->sh_offset > image.size() ||
        image.size() - section->sh_offset < section->sh_size)
      return std::nullopt;
    return image.substr(section->sh_offset, section->sh_size);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ElfHeader> read_elf_header(std::string_view image) {
  if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
      image[EI_DATA] != ELFDATA2LSB)
    return std::nullopt;
  if (image[EI_CLASS] == ELFCLASS32) {
    const auto header = record_at<Elf32_Ehdr>(image, 0);
    if (!header) return std::nullopt;
    return ElfHeader{ELFCLASS32, header->e_type, header->e_machine, header->e_flags};
  }
  if (image[EI_CLASS] == ELFCLASS64) {
    const auto header = record_at<Elf64_Ehdr>(image, 0);
    if (!header) return std::nullopt;
    return ElfHeader{ELFCLASS64, header->e_type, header->e_machine, header->e_flags};
  }
  return std::nullopt;
}

std::optional<std::string_view> elf_section(std::string_view image, const ElfHeader& header,
                                            std::string_view name) {
  if (header.elf_class == ELFCLASS32) return find_section<Elf32_Ehdr, Elf32_Shdr>(image, name);
  return find_section<Elf64_Ehdr, Elf64_Shdr>(image, name);
}

bool is_native_elf(const ElfHeader& header) {
  const unsigned native_class = sizeof(void*) == 4 ? ELFCLASS32 : ELFCLASS64;
  if (header.elf_class != native_class) return false;
#if defined(__arm__)
  // The board's libraries use the hard-float calling convention; soft-float code cannot mix.
  return header.machine == EM_ARM && (header.flags & EF_ARM_ABI_FLOAT_HARD) != 0;
#elif defined(__aarch64__)
  return header.machine == EM_AARCH64;
#elif defined(__x86_64__)
  return header.machine == EM_X86_64;
#elif defined(__i386__)
  return header.machine == EM_386;
#else
  return false;
#endif
}

std::string machine_name(const ElfHeader& header) {
  std::string name;
  switch (header.machine) {
    case EM_ARM:
      name = (header.flags & EF_ARM_ABI_FLOAT_HARD) != 0 ? "32-bit ARM, hard-float"
                                                         : "32-bit ARM, soft-float";
      break;
    case EM_AARCH64:
      name = "64-bit ARM";
      break;
    case EM_X86_64:
      name = "x86-64";
      break;
    case EM_386:
      name = "x86";
      break;
    default:
      name = "machine " + std::to_string(header.machine);
  }
  return name + (header.elf_class == ELFCLASS32 ? " (ELF32)" : " (ELF64)");
}

}  // namespace kitctl::doctor
