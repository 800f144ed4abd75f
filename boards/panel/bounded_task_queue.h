// SPDX-License-Identifier: MIT
// The server's connections, each served by one of a fixed number of threads; when every
// thread is busy and kQueued connections wait, the server stops accepting, so the kernel's
// listen queue bounds the rest and no number of clients grows the panel's memory.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace board_panel {

class BoundedTaskQueue : public httplib::TaskQueue {
 public:
  BoundedTaskQueue(std::size_t threads, std::size_t queued);
  ~BoundedTaskQueue() override;

  void enqueue(std::function<void()> task) override;
  void shutdown() override;

 private:
  void serve();

  const std::size_t max_queued_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool shut_down_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace board_panel
