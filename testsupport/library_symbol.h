// SPDX-License-Identifier: MIT
// A function of a library loaded with dlopen, bound with the type its public header declares:
// KIT_BIND(library, psbInit) gives a decltype(&psbInit), so a changed signature fails to
// compile instead of calling through the wrong type.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <type_traits>

namespace testsupport {

// The address of `name` in `library` as a `Function`, or null when it has none.
template <typename Function>
Function bind_symbol(void* library, const char* name) {
  static_assert(std::is_pointer_v<Function> && std::is_function_v<std::remove_pointer_t<Function>>);
  void* const address = ::dlsym(library, name);
  Function function = nullptr;
  std::memcpy(&function, &address, sizeof function);
  return function;
}

}  // namespace testsupport

#define KIT_BIND(library, function) \
  ::testsupport::bind_symbol<decltype(&function)>((library), #function)
