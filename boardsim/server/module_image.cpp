// SPDX-License-Identifier: MIT
#include "boardsim/server/module_image.h"

#include <elf.h>

#include <cstring>

namespace boardsim {
namespace {

#if defined(__x86_64__)
// Builds a relocatable ELF object in memory, in file order: the ELF header, the .modinfo text, the
// section names, zero padding and three section headers. kernel_module_image composes the text and
// picks the ELF class and machine, then the module_image template computes the offsets first,
// since the header at the front must already hold them.
constexpr Elf32_Half kThisMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf32_Half kThisMachine = EM_AARCH64;
#else
constexpr Elf32_Half kThisMachine = EM_NONE;
#endif

template <typename Record>
void append(std::string& image, const Record& record) {
  image.append(reinterpret_cast<const char*>(&record), sizeof record);
}

template <typename Ehdr, typename Shdr>
std::string module_image(const std::string& modinfo, unsigned char elf_class, Elf32_Half machine) {
  // Section names, each after a zero byte: ".modinfo" at 1, ".shstrtab" at 10.
  const std::string names = std::string("\0.modinfo\0.shstrtab\0", 20);

  const std::size_t modinfo_offset = sizeof(Ehdr);
  const std::size_t names_offset = modinfo_offset + modinfo.size();
  // Rounds up to a multiple of 8 for the section headers. With 58 bytes of modinfo in an ELF32
  // file, the names start at 52 + 58 = 110 and end at 130, so the headers start at 136.
  const std::size_t headers_offset = (names_offset + names.size() + 7) & ~std::size_t{7};

  Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = elf_class;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_REL;
  header.e_machine = machine;
  header.e_version = EV_CURRENT;
  header.e_shoff = headers_offset;
  header.e_ehsize = sizeof(Ehdr);
  header.e_shentsize = sizeof(Shdr);
  header.e_shnum = 3;
  header.e_shstrndx = 2;

  Shdr modinfo_section{};
  modinfo_section.sh_name = 1;
  modinfo_section.sh_type = SHT_PROGBITS;
  modinfo_section.sh_flags = SHF_ALLOC;
  modinfo_section.sh_offset = modinfo_offset;
  modinfo_section.sh_size = modinfo.size();
  modinfo_section.sh_addralign = 1;
  Shdr names_section{};
  names_section.sh_name = 10;
  names_section.sh_type = SHT_STRTAB;
  names_section.sh_offset = names_offset;
  names_section.sh_size = names.size();
  names_section.sh_addralign = 1;

  std::string image;
  append(image, header);
  image += modinfo;
  image += names;
  image.resize(headers_offset, '\0');
  // ELF reserves section 0 for an empty header. It makes .modinfo section 1 and the names section
  // 2, which e_shstrndx and e_shnum above rely on.
  append(image, Shdr{});
  append(image, modinfo_section);
  append(image, names_section);
  return image;
}

}  // namespace

std::string kernel_module_image(std::string_view name, std::string_view release,
                                std::size_t record_size) {
  std::string modinfo = "license=GPL";
  modinfo += '\0';
  modinfo += "name=" + std::string(name);
  modinfo += '\0';
  modinfo += "vermagic=" + std::string(release) + " SMP mod_unload ";
  modinfo += '\0';
  // Any size other than 16, even 0, gives the 64-bit form.
  if (record_size == 16) return module_image<Elf32_Ehdr, Elf32_Shdr>(modinfo, ELFCLASS32, EM_ARM);
  return module_image<Elf64_Ehdr, Elf64_Shdr>(modinfo, ELFCLASS64, kThisMachine);
}

}  // namespace boardsim
