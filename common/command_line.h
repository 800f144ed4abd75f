// SPDX-License-Identifier: MIT
// A shell command line composed while the library is built, from text and decimal numbers,
// in fixed storage that stays NUL-terminated. The board libraries build their command lines
// with it from their generated profiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kit {

class CommandLine {
 public:
  // Longer than any line the library runs. Composing past it is an out-of-bounds write,
  // which stops the build because every line is a constant expression.
  static constexpr std::size_t kCapacity = 64;

  constexpr CommandLine& operator<<(std::string_view text) {
    for (char c : text) append(c);
    return *this;
  }

  constexpr CommandLine& operator<<(std::uint32_t number) {
    char reversed[10];
    std::size_t count = 0;
    do {
      reversed[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (count != 0) append(reversed[--count]);
    return *this;
  }

  constexpr const char* c_str() const { return text_; }

 private:
  constexpr void append(char c) {
    text_[length_++] = c;
    text_[length_] = '\0';
  }

  char text_[kCapacity]{};
  std::size_t length_ = 0;
};

}  // namespace kit
