// SPDX-License-Identifier: MIT
// Loading a kit library the way any host does: dlopen by file name, and every symbol bound
// through that library's own handle, since tarnel and the factory libraries export the same
// names with different effects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kitctl {

// The file lib<name>.so in the first directory of `search_path` (directories separated by ':',
// empty entries skipped) that holds one this program can load; empty when none does. Like the
// dynamic loader, it passes over an ELF file built for another machine (the armhf copy beside
// a PC's own), and adds each to `passed_over` when that is given.
std::string locate_kit_library(std::string_view name, std::string_view search_path,
                               std::vector<std::string>* passed_over = nullptr);

// Opens lib<name>.so from the first directory of `search_path` (directories separated by ':',
// empty entries skipped) that holds one for this machine, or through the system's search path when
// `search_path` names no directory. A name with a '/' is refused. Prints why on standard error
// and returns null when it cannot be loaded. The handle is never closed:
// tarnel's reader threads run in it until the process ends.
void* open_kit_library(std::string_view name, const std::string& search_path);

// The address of `symbol` in `library`; prints why on standard error and returns null when
// the library does not export it.
void* bind_symbol(void* library, std::string_view library_name, const char* symbol);

template <typename Function>
Function* bind_function(void* library, std::string_view library_name, const char* symbol) {
  return reinterpret_cast<Function*>(bind_symbol(library, library_name, symbol));
}

}  // namespace kitctl
