// SPDX-License-Identifier: MIT
// Depth-first walk that digests the regular files of a tree into a result list.
#pragma once

#include <boardkit/digest/manifest.h>

#include <cstddef>

// What every level of one walk shares: how the root was spelt and what it is called.
struct WalkContext {
  const char* root_prefix;  // the root path with one "/" appended unless it ends in "/"
  size_t root_prefix_length;
  const char* root_name;  // last component of the root, in the run's own storage
};

// Lists directory into list, depth first in listing order. Returns 0 when the listing ran to
// its end, -1 when the directory cannot be opened or read or the list overflowed meanwhile.
// The top call follows directory when it is a symbolic link; the levels below never do, and
// each is opened relative to the one above it, so no name is ever looked up twice.
int traverse_directory(const char* directory, const WalkContext& context, md5_result_list* list);
