// SPDX-License-Identifier: MIT
#include "boardsim/server/record_size.h"

#include <elf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "cli/path_list.h"

namespace boardsim {
namespace {

// The file `program` names, searched on PATH when it holds no '/'.
std::string resolve(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  return kit::cli::find_in_path_list(
      path != nullptr ? path : "/usr/bin:/bin", program, "",
      [](const std::string& file) { return ::access(file.c_str(), X_OK) == 0; });
}

// ELFCLASS32 or ELFCLASS64 for an ELF file, else 0.
int elf_class(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char ident[EI_NIDENT] = {};
  if (file.empty() || !in.read(reinterpret_cast<char*>(ident), sizeof ident)) return 0;
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return 0;
  return ident[EI_CLASS];
}

std::size_t record_size_of_class(int elf_class) {
  if (elf_class == ELFCLASS32) return 16;
  if (elf_class == ELFCLASS64) return 24;
  return 0;
}

}  // namespace

std::size_t record_size_of_command(const std::vector<std::string>& command) {
  if (command.empty()) return 0;
  const std::string program = command[0].substr(command[0].rfind('/') + 1);
  if (!program.starts_with("qemu-")) return record_size_of_class(elf_class(resolve(command[0])));
  // qemu's own options come first; the program it runs is the first ELF file after them.
  for (std::size_t i = 1; i < command.size(); ++i) {
    const int found = elf_class(command[i]);
    if (found != 0) return record_size_of_class(found);
  }
  return 0;
}

}  // namespace boardsim
