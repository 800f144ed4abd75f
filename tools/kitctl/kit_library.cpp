// SPDX-License-Identifier: MIT
#include "tools/kitctl/kit_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

namespace kitctl {

void* open_kit_library(std::string_view name, const std::string& search_path) {
  const std::string file = "lib" + std::string(name) + ".so";
  std::string chosen = file;
  if (!search_path.empty()) {
    chosen.clear();
    std::string_view rest = search_path;
    while (chosen.empty()) {
      const auto colon = rest.find(':');
      const std::string directory(rest.substr(0, colon));
      const std::string candidate = (directory.empty() ? "." : directory) + "/" + file;
      if (access(candidate.c_str(), F_OK) == 0) chosen = candidate;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (chosen.empty()) {
      std::fprintf(stderr, "kitctl: %s not found in %s\n", file.c_str(), search_path.c_str());
      return nullptr;
    }
  }
  // RTLD_LOCAL keeps the library's names out of the global scope, so a second kit library
  // loaded later can never be bound by accident to the first one's same-named operations.
  void* library = dlopen(chosen.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    std::fprintf(stderr, "kitctl: cannot load %s: %s\n", chosen.c_str(), dlerror());
  return library;
}

void* bind_symbol(void* library, std::string_view library_name, const char* symbol) {
  dlerror();
  void* address = dlsym(library, symbol);
  if (address == nullptr) {
    const char* why = dlerror();
    std::fprintf(stderr, "kitctl: lib%.*s.so has no %s%s%s\n",
                 static_cast<int>(library_name.size()), library_name.data(), symbol,
                 why ? ": " : "", why ? why : "");
  }
  return address;
}

}  // namespace kitctl
