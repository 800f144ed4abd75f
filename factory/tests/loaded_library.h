// SPDX-License-Identifier: MIT
// A board library as a host loads it: dlopen with RTLD_LOCAL, every operation bound through
// this library's own handle with the type factory.h declares, and what an operation printed
// on standard output captured.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <boardkit/factory/factory.h>
#include "testsupport/library_symbol.h"
#include "testsupport/stdout_capture.h"

namespace factory_test {

// The two kinds of operation, as factory.h declares them: every operation is one of them, so
// a changed declaration fails to compile here.
using PlainOperation = decltype(&pwmInit);
using SwitchingOperation = decltype(&gpio1On);
template <typename Kind, typename... Operations>
constexpr bool kAllOfKind = (std::is_same_v<Kind, Operations> && ...);
static_assert(kAllOfKind<PlainOperation, decltype(&pwmLv1), decltype(&pwmLv2), decltype(&pwmLv3),
                         decltype(&pwmLv4), decltype(&pwmLv5), decltype(&pwmLv6), decltype(&pwmOff),
                         decltype(&pwmOn), decltype(&gpioInit), decltype(&gpioUnexport),
                         decltype(&insModEncoder), decltype(&rmModEncoder)>);
static_assert(
    kAllOfKind<SwitchingOperation, decltype(&gpio2On), decltype(&gpio3On), decltype(&gpio4On),
               decltype(&gpio5On), decltype(&gpio6On), decltype(&gpio7On), decltype(&gpio1Off),
               decltype(&gpio2Off), decltype(&gpio3Off), decltype(&gpio4Off), decltype(&gpio5Off),
               decltype(&gpio6Off), decltype(&gpio7Off)>);
static_assert(std::is_same_v<PlainOperation, std::int32_t (*)()> &&
              std::is_same_v<SwitchingOperation, std::int32_t (*)(std::uint8_t)>);

// One call of an operation: its raw status and the bytes it put on standard output, of which
// only `written_during_call` had left the stream's buffer before the test flushed it.
struct Outcome {
  std::int32_t status;
  std::string output;
  std::size_t written_during_call;
};

class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path)
      : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) throw std::runtime_error("dlopen " + path + ": " + dlerror());
  }
  ~LoadedLibrary() { dlclose(handle_); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  template <typename Function>
  Function bind(const std::string& name) const {
    const auto function = testsupport::bind_symbol<Function>(handle_, name.c_str());
    if (function == nullptr) throw std::runtime_error("dlsym " + name + ": " + dlerror());
    return function;
  }

  // Calls an operation that takes no argument.
  Outcome call(const std::string& name) const {
    const auto operation = bind<PlainOperation>(name);
    return capture_stdout([&] { return operation(); });
  }

  // Calls a switching operation with its 8-bit argument.
  Outcome call(const std::string& name, std::uint8_t argument) const {
    const auto operation = bind<SwitchingOperation>(name);
    return capture_stdout([&] { return operation(argument); });
  }

 private:
  // The libraries print with puts and never flush, so the capture flushes the same stdout
  // stream before reading what arrived.
  template <typename Call>
  static Outcome capture_stdout(Call call) {
    testsupport::StdoutCapture capture;
    const std::int32_t status = call();
    const std::size_t written = capture.written();
    return {status, capture.text(), written};
  }

  void* handle_;
};

}  // namespace factory_test
