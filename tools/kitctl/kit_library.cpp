// SPDX-License-Identifier: MIT
#include "tools/kitctl/kit_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "cli/path_list.h"
#include "tools/kitctl/arguments.h"

namespace kitctl {
namespace {

// The first directory of `search_path` that holds `file`, joined with it; empty when none
// does. Empty entries are skipped: the dynamic loader's habit of reading them as the current
// directory would run the constructor of whatever library was planted there.
std::string find_in_path(const std::string& file, std::string_view search_path) {
  return kit_tool::find_in_path_list(search_path, file, "", [](const std::string& candidate) {
    return access(candidate.c_str(), F_OK) == 0;
  });
}

bool has_directories(std::string_view search_path) {
  return search_path.find_first_not_of(':') != std::string_view::npos;
}

}  // namespace

std::string locate_kit_library(std::string_view name, std::string_view search_path) {
  return find_in_path("lib" + std::string(name) + ".so", search_path);
}

void* open_kit_library(std::string_view name, const std::string& search_path) {
  const std::string file = "lib" + std::string(name) + ".so";
  if (name.empty() || name.find('/') != std::string_view::npos) {
    kit_tool::report_error(kToolName, file.c_str(), "a library is named without a path");
    return nullptr;
  }
  std::string chosen = file;
  if (has_directories(search_path)) {
    chosen = find_in_path(file, search_path);
    if (chosen.empty()) {
      kit_tool::report_error(kToolName, file.c_str(), "not found in %s", search_path.c_str());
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
    kit_tool::report_error(kToolName, file.c_str(), "does not export %s", symbol);
  }
  return address;
}

}  // namespace kitctl
