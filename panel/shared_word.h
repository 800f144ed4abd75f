// SPDX-License-Identifier: MIT
// The library's state words are shared by the host's threads and the two readers without a
// lock: every access goes through here as one indivisible relaxed load or store, so a
// reader sees a whole value and never a torn or cached one.
#pragma once

#include <atomic>
#include <cstdint>

namespace kit::panel {

inline std::int32_t load_word(std::int32_t& word) {
  return std::atomic_ref<std::int32_t>(word).load(std::memory_order_relaxed);
}

inline void store_word(std::int32_t& word, std::int32_t value) {
  std::atomic_ref<std::int32_t>(word).store(value, std::memory_order_relaxed);
}

}  // namespace kit::panel
