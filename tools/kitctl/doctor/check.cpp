// SPDX-License-Identifier: MIT
#include "tools/kitctl/doctor/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

namespace kitctl::doctor {

// Supplies the helpers that the checks share: status words, board lookup, and reading and naming
// of files. Failures come back as an empty optional, a null pointer or false, so a check can turn
// them into report lines. read_decimal_file builds on read_text_file and drops its errno.
std::string_view status_name(Status status) {
  switch (status) {
    case Status::kOk:
      return "ok";
    case Status::kWarn:
      return "warn";
    case Status::kFail:
      return "fail";
  }
  return "fail";
}

const Board* find_board(std::string_view name) {
  for (const auto& board : kit::boards::kBoards)
    if (board.name == name) return &board;
  return nullptr;
}

std::optional<std::string> read_text_file(const std::string& path, int* error) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  // Non-blocking, so a FIFO without a writer cannot hang the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = errno;
    return std::nullopt;
  }
  std::string content;
  char buffer[4096];
  ssize_t n = 0;
  // The limit is tested before a read, so the content can pass 1 MiB by up to 4095 bytes.
  while (content.size() < kLimit && (n = ::read(fd, buffer, sizeof buffer)) > 0)
    content.append(buffer, static_cast<std::size_t>(n));
  // Saved before close, which may overwrite errno.
  const int read_error = errno;
  ::close(fd);
  if (n < 0) {
    if (error != nullptr) *error = read_error;
    return std::nullopt;
  }
  return content;
}

std::optional<long long> read_decimal_file(const std::string& path) {
  const auto content = read_text_file(path);
  if (!content) return std::nullopt;
  std::string_view text = *content;
  if (const auto end = text.find('\n'); end != std::string_view::npos) text = text.substr(0, end);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the line: "42" and "-1" pass, while "42 ", "+5" and an empty line give
  // nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string name_from_path(const std::string& path) {
  // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole path.
  // "/etc/gpio-keys.ko" becomes "gpio_keys".
  std::string name = path.substr(path.rfind('/') + 1);
  if (name.ends_with(".ko")) name.resize(name.size() - 3);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kitctl::doctor
