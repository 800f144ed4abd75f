// SPDX-License-Identifier: MIT
#include "boards/panel/bounded_task_queue.h"

namespace board_panel {

BoundedTaskQueue::BoundedTaskQueue(std::size_t threads, std::size_t queued) : max_queued_(queued) {
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

BoundedTaskQueue::~BoundedTaskQueue() { shutdown(); }

void BoundedTaskQueue::enqueue(std::function<void()> task) {
  std::unique_lock held(lock_);
  changed_.wait(held, [&] { return shut_down_ || tasks_.size() < max_queued_; });
  // After shutdown the task still runs here: it closes its connection.
  if (shut_down_) {
    held.unlock();
    task();
    return;
  }
  tasks_.push_back(std::move(task));
  // Waiting producers and idle workers share this one condition variable, so waking a single
  // waiter could pick the wrong kind.
  changed_.notify_all();
}

void BoundedTaskQueue::shutdown() {
  {
    std::lock_guard held(lock_);
    // Lets the destructor follow an explicit shutdown without joining again.
    if (shut_down_ && threads_.empty()) return;
    shut_down_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void BoundedTaskQueue::serve() {
  for (;;) {
    std::unique_lock held(lock_);
    changed_.wait(held, [&] { return shut_down_ || !tasks_.empty(); });
    // Reached with an empty queue only after shutdown; tasks still queued then are run first.
    if (tasks_.empty()) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    changed_.notify_all();
    // The task runs unlocked, so other threads can queue and take work meanwhile.
    held.unlock();
    task();
  }
}

}  // namespace board_panel
