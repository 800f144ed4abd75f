// SPDX-License-Identifier: MIT
// A board library as a host loads it: dlopen with RTLD_LOCAL, every operation bound through
// this library's own handle, and what an operation printed on standard output captured.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace factory_test {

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

  void* symbol(const std::string& name) const {
    void* address = dlsym(handle_, name.c_str());
    if (address == nullptr) throw std::runtime_error("dlsym " + name + ": " + dlerror());
    return address;
  }

  // Calls an operation that takes no argument.
  Outcome call(const std::string& name) const {
    auto operation = reinterpret_cast<std::int32_t (*)()>(symbol(name));
    return capture_stdout([&] { return operation(); });
  }

  // Calls a switching operation with its 8-bit argument.
  Outcome call(const std::string& name, std::uint8_t argument) const {
    auto operation = reinterpret_cast<std::int32_t (*)(std::uint8_t)>(symbol(name));
    return capture_stdout([&] { return operation(argument); });
  }

 private:
  // Points fd 1 at a temporary file around the call. The libraries print with puts and never
  // flush, so the test flushes the same stdout stream before reading what arrived.
  template <typename Call>
  static Outcome capture_stdout(Call call) {
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    if (sink == nullptr) throw std::runtime_error("tmpfile failed");
    const int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    const std::int32_t status = call();
    struct stat before_flush {};
    fstat(STDOUT_FILENO, &before_flush);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);

    std::string output;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;) output += static_cast<char>(c);
    std::fclose(sink);
    return {status, output, static_cast<std::size_t>(before_flush.st_size)};
  }

  void* handle_;
};

}  // namespace factory_test
