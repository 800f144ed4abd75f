// SPDX-License-Identifier: MIT
#include "tools/kitctl/doctor/check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>

namespace kitctl::doctor {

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

const BoardProfile* find_board(std::string_view name) {
  static const std::array<BoardProfile, 2> boards = {
      BoardProfile{"tarnel", 1, true, {"tarnel", "tarnel_factory", "treedigest", "framecheck"}},
      BoardProfile{"vosken", 3, false, {"vosken_factory", "treedigest", "framecheck"}},
  };
  for (const auto& board : boards)
    if (board.name == name) return &board;
  return nullptr;
}

std::optional<std::string> read_text_file(const std::string& path) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[4096];
  ssize_t n = 0;
  while (content.size() < kLimit && (n = ::read(fd, buffer, sizeof buffer)) > 0)
    content.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  if (n < 0) return std::nullopt;
  return content;
}

std::optional<long long> read_decimal_file(const std::string& path) {
  const auto content = read_text_file(path);
  if (!content) return std::nullopt;
  std::string_view text = *content;
  if (const auto end = text.find('\n'); end != std::string_view::npos) text = text.substr(0, end);
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kitctl::doctor
