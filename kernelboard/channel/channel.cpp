// SPDX-License-Identifier: MIT
#include "kernelboard/channel/channel.h"

#include <unistd.h>

#include <cerrno>

namespace kernelboard::channel {
namespace {

constexpr std::string_view kMarker = "KBch";

bool known_type(char type) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::kRequest:
    case FrameType::kAccepted:
    case FrameType::kStdout:
    case FrameType::kStderr:
    case FrameType::kStatus:
      return true;
  }
  return false;
}

}  // namespace

std::string encode_frame(FrameType type, std::string_view payload) {
  std::string frame(kMarker);
  frame += static_cast<char>(type);
  const auto size = static_cast<std::uint32_t>(payload.size());
  for (int shift = 0; shift < 32; shift += 8) frame += static_cast<char>((size >> shift) & 0xff);
  frame += payload;
  return frame;
}

// The words and the folder are NUL-terminated: no word of a command line holds a NUL.
std::string encode_request(const Request& request) {
  std::string payload = request.id;
  payload.append(request.folder).push_back('\0');
  for (const std::string& word : request.words) payload.append(word).push_back('\0');
  return encode_frame(FrameType::kRequest, payload);
}

std::optional<Request> decode_request(std::string_view payload) {
  if (payload.size() < kIdSize || payload.back() != '\0') return std::nullopt;
  Request request;
  request.id = payload.substr(0, kIdSize);
  payload.remove_prefix(kIdSize);
  std::vector<std::string> fields;
  while (!payload.empty()) {
    const std::size_t end = payload.find('\0');
    fields.emplace_back(payload.substr(0, end));
    payload.remove_prefix(end + 1);
  }
  if (fields.size() < 2 || fields[1].empty()) return std::nullopt;
  request.folder = fields.front();
  request.words.assign(fields.begin() + 1, fields.end());
  return request;
}

std::optional<Frame> FrameReader::next() {
  for (;;) {
    const std::size_t start = buffer_.find(kMarker);
    if (start == std::string::npos) {
      // Keep what could be the start of a marker cut off by the read.
      if (buffer_.size() >= kMarker.size()) buffer_.erase(0, buffer_.size() - kMarker.size() + 1);
      return std::nullopt;
    }
    buffer_.erase(0, start);
    if (buffer_.size() < kHeaderSize) return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
      size |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[5 + i])) << (8 * i);
    if (!known_type(buffer_[4]) || size > kMaxPayload) {
      buffer_.erase(0, 1);
      continue;
    }
    if (buffer_.size() < kHeaderSize + size) return std::nullopt;
    Frame frame{static_cast<FrameType>(buffer_[4]), buffer_.substr(kHeaderSize, size)};
    buffer_.erase(0, kHeaderSize + size);
    return frame;
  }
}

bool FrameReader::skip_to(std::string_view opening) {
  const std::size_t start = buffer_.find(opening);
  if (start == std::string::npos) {
    if (buffer_.size() >= opening.size()) buffer_.erase(0, buffer_.size() - opening.size() + 1);
    return false;
  }
  buffer_.erase(0, start + opening.size());
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace kernelboard::channel
