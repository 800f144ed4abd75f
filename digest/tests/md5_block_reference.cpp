// SPDX-License-Identifier: MIT
// The portable compression function, built into the test as md5_blocks_reference.
#define md5_blocks md5_blocks_reference
#include "digest/md5_block.cpp"
