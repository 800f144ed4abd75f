// SPDX-License-Identifier: MIT
// The factory libraries this build makes and where it puts them, so that the tests load each
// one as a host does. The build generates the list from its own list of libraries.
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace factory_test {

struct BuiltLibrary {
  std::string_view name;  // "tarnel_factory"
  std::string_view path;
};

std::span<const BuiltLibrary> built_factory_libraries();

// How a test that fails names the library it ran with.
inline std::ostream& operator<<(std::ostream& out, const BuiltLibrary& library) {
  return out << library.name;
}

}  // namespace factory_test
