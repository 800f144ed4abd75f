// SPDX-License-Identifier: MIT
#pragma once

#include <boardkit/digest/md5.h>

#include <cstddef>

// The portable compression function (digest/md5_block.cpp) under its own name.
extern "C" void md5_blocks_reference(md5_accumulator* acc, const void* blocks, size_t block_count);
