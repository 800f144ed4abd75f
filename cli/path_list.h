// SPDX-License-Identifier: MIT
// Colon-separated lists of directories (PATH, LD_LIBRARY_PATH, --libdir): their entries in
// order, empty ones included, for what an empty entry means is each caller's choice.
#pragma once

#include <string>
#include <string_view>

namespace kit::cli {

// Calls `visit(directory)` for each entry until it returns true; returns whether one did.
template <typename Visit>
bool visit_path_entries(std::string_view list, Visit visit) {
  for (;;) {
    const auto colon = list.find(':');
    if (visit(list.substr(0, colon))) return true;
    if (colon == std::string_view::npos) return false;
    list.remove_prefix(colon + 1);
  }
}

// The first "DIRECTORY/name" of `list` that `accept` takes, or "" when none does. An empty
// entry stands for `empty_entry`, or is skipped when that is empty.
template <typename Accept>
std::string find_in_path_list(std::string_view list, std::string_view name,
                              std::string_view empty_entry, Accept accept) {
  std::string candidate;
  const bool found = visit_path_entries(list, [&](std::string_view directory) {
    if (directory.empty()) directory = empty_entry;
    if (directory.empty()) return false;
    candidate.assign(directory).append("/").append(name);
    return accept(candidate);
  });
  return found ? candidate : std::string();
}

}  // namespace kit::cli
