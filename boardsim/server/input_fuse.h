// SPDX-License-Identifier: MIT
// Serves the board's input event devices, /dev/input/event1 (the rotary encoder) and event2
// (the keys), through FUSE in threads of boardsim. Records written to a device (by
// `boardsim feed`) are read back by its readers as from a pipe: a read blocks until bytes are
// there and returns what is there, up to its size. The devices answer the input ioctls a host
// or `kitctl doctor` asks (version, name, capability bits) as the kernel's drivers would. As
// the kernel's evdev, a device takes whole records only.
#pragma once

#include <string>
#include <thread>
#include <vector>

struct fuse;

namespace boardsim {

class InputServer {
 public:
  InputServer() = default;
  ~InputServer();
  InputServer(const InputServer&) = delete;
  InputServer& operator=(const InputServer&) = delete;

  // Mounts at `mountpoint` and starts serving devices of `record_size`-byte records; false
  // (with a message in `error`) on failure.
  bool start(const std::string& mountpoint, std::size_t record_size, std::string& error);
  // Ends every waiting read, unmounts and waits for the serving threads.
  void stop();
  // Drops every record fed but not yet read, as at boot. Open readers stay open: a blocked
  // read goes on waiting and gets the next record fed.
  void reset();

  std::size_t record_size() const { return record_size_; }

 private:
  struct fuse* fuse_ = nullptr;
  std::size_t record_size_ = 0;
  std::string mountpoint_;
  std::vector<std::thread> workers_;
};

}  // namespace boardsim
