// SPDX-License-Identifier: MIT
// MD5's compression function inside the library: the portable one (md5_block.cpp) or the
// assembly one of the machine (md5_block_<arch>.S). Hidden, so that the digest's own calls
// stay inside the library; md5_block_data_order is its exported name.
#pragma once

#include <boardkit/digest/md5.h>

#include <cstddef>

// Runs over block_count consecutive 64-byte blocks at any address; updates only the chaining
// words.
extern "C" [[gnu::visibility("hidden")]] void md5_blocks(md5_accumulator* acc, const void* blocks,
                                                         size_t block_count);
