// SPDX-License-Identifier: MIT
// boardsim's control socket, served by a thread of boardsim: `boardsim reset` and the client
// library ask the running board to return to its state at boot through it. Only root and the
// user who started boardsim are served, one request at a time, each within a time limit.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace boardsim {

class BoardControl {
 public:
  // Brings the board back to its state at boot; false (with `error` set) when it cannot.
  using Reset = std::function<bool(std::string& error)>;

  explicit BoardControl(Reset reset);
  ~BoardControl();
  BoardControl(const BoardControl&) = delete;
  BoardControl& operator=(const BoardControl&) = delete;

  // Listens on state::kControlSocket; false (with a message in `error`) on failure.
  bool start(std::string& error);
  void stop();

 private:
  void run();
  void serve(int connection);
  // What `connection`'s client is told: done, or why not; empty when it left without asking.
  std::string answer_to(int connection);

  Reset reset_;
  int listener_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace boardsim
