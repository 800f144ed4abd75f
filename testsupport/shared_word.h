// SPDX-License-Identifier: MIT
// Words a host shares with a library's threads, read and written by a test as the library
// does: one indivisible relaxed load or store, never a torn or cached value.
#pragma once

#include <atomic>

namespace testsupport {

template <typename Word>
Word shared(Word& word) {
  return std::atomic_ref<Word>(word).load(std::memory_order_relaxed);
}

template <typename Word>
void set_shared(Word& word, Word value) {
  std::atomic_ref<Word>(word).store(value, std::memory_order_relaxed);
}

}  // namespace testsupport
