// SPDX-License-Identifier: MIT
// The emulated board's request channel: a few virtio-serial ports ("slots"), each a socket
// in the board's run folder on the host and a character device in the board. A client takes
// a free slot, connects, sends one request (the folder to run in and the command's words)
// and gets back an acceptance, the command's output as it comes, and its exit status; it
// then hangs up. Hanging up early cancels the request: the board kills the command's process
// group.
//
// The port outlives connections, so the first bytes a new connection sees may be the tail of
// the previous one. Every frame starts with a marker, a request carries 16 random bytes, and
// its acceptance names them: each side skips what comes before the frame that opens its
// exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kernelboard::channel {

inline constexpr int kSlots = 4;
// The port's name in the board (/sys/class/virtio-ports/*/name) is this and the slot number;
// the socket on the host is the slot number in the run folder's channel/ folder.
inline constexpr char kPortPrefix[] = "kernelboard.";
inline constexpr std::size_t kIdSize = 16;
inline constexpr std::size_t kHeaderSize = 9;  // marker, type, 32-bit little-endian length
inline constexpr std::uint32_t kMaxPayload = 1 << 20;

enum class FrameType : char {
  kRequest = 'R',   // host to board: id, folder, words
  kAccepted = 'A',  // board to host: the request's id; the command has started
  kStdout = 'O',
  kStderr = 'E',
  kStatus = 'S',  // the command's exit status in decimal (128+N for signal N); the last frame
};

struct Frame {
  FrameType type;
  std::string payload;
};

struct Request {
  std::string id;  // kIdSize bytes
  std::string folder;
  std::vector<std::string> words;
};

std::string encode_frame(FrameType type, std::string_view payload);
std::string encode_request(const Request& request);
// Null for a payload that is not a well-formed request.
std::optional<Request> decode_request(std::string_view payload);

// Collects received bytes and cuts them into frames.
class FrameReader {
 public:
  void add(const char* bytes, std::size_t size) { buffer_.append(bytes, size); }
  void clear() { buffer_.clear(); }
  // The next whole frame; bytes that cannot start one (a stale tail, a bad header) are
  // skipped up to the next marker. Null until a whole frame has come.
  std::optional<Frame> next();
  // Drops every byte before `opening`, the encoded frame that starts an exchange; true once
  // it has been seen (and consumed).
  bool skip_to(std::string_view opening);

 private:
  std::string buffer_;
};

// write(2) of all of `bytes`, through interruptions; false with errno set otherwise.
bool write_all(int fd, std::string_view bytes);

}  // namespace kernelboard::channel
