// SPDX-License-Identifier: MIT
#include "tools/kitctl/kit_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "cli/path_list.h"
#include "tools/kitctl/arguments.h"
#include "tools/kitctl/doctor/elf_file.h"

namespace kitctl {
namespace {

// Whether the file at `path` is an ELF file built for another machine, which the dynamic
// loader passes over on its search. Anything else is taken, as the loader takes it, and the
// loader says what is wrong with it.
bool built_for_another_machine(const std::string& path) {
  int error = 0;
  const auto read = doctor::open_for_reading(path, error);
  const auto header = read ? doctor::read_elf_header(read) : std::nullopt;
  return header && !doctor::is_native_elf(*header);
}

// The first directory of `search_path` that holds `file` for this machine, joined with it;
// empty when none does. Empty entries are skipped: the dynamic loader's habit of reading them
// as the current directory would run the constructor of whatever library was planted there.
std::string find_in_path(const std::string& file, std::string_view search_path,
                         std::vector<std::string>* passed_over) {
  return kit::cli::find_in_path_list(search_path, file, "", [&](const std::string& candidate) {
    if (access(candidate.c_str(), F_OK) != 0) return false;
    if (!built_for_another_machine(candidate)) return true;
    if (passed_over != nullptr) passed_over->push_back(candidate);
    return false;
  });
}

bool has_directories(std::string_view search_path) {
  return search_path.find_first_not_of(':') != std::string_view::npos;
}

}  // namespace

std::string locate_kit_library(std::string_view name, std::string_view search_path,
                               std::vector<std::string>* passed_over) {
  return find_in_path("lib" + std::string(name) + ".so", search_path, passed_over);
}

void* open_kit_library(std::string_view name, const std::string& search_path) {
  const std::string file = "lib" + std::string(name) + ".so";
  if (name.empty() || name.find('/') != std::string_view::npos) {
    kit::cli::report_error(kToolName, file.c_str(), "a library is named without a path");
    return nullptr;
  }
  std::string chosen = file;
  if (has_directories(search_path)) {
    std::vector<std::string> passed_over;
    chosen = find_in_path(file, search_path, &passed_over);
    if (chosen.empty() && !passed_over.empty()) {
      kit::cli::report_error(kToolName, file.c_str(),
                             "none for this machine in %s (%s is built for another)",
                             search_path.c_str(), passed_over.front().c_str());
      return nullptr;
    }
    if (chosen.empty()) {
      kit::cli::report_error(kToolName, file.c_str(), "not found in %s", search_path.c_str());
      return nullptr;
    }
  }
  // RTLD_LOCAL keeps the library's names out of the global scope, so a second kit library
  // loaded later can never be bound by accident to the first one's same-named operations.
  void* library = dlopen(chosen.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlerror's text starts with the file it is about.
  if (library == nullptr) std::fprintf(stderr, "%s: %s\n", kToolName, dlerror());
  return library;
}

void* bind_symbol(void* library, std::string_view library_name, const char* symbol) {
  dlerror();
  void* address = dlsym(library, symbol);
  if (address == nullptr) {
    const std::string file = "lib" + std::string(library_name) + ".so";
    kit::cli::report_error(kToolName, file.c_str(), "does not export %s", symbol);
  }
  return address;
}

}  // namespace kitctl
