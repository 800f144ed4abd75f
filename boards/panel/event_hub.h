// SPDX-License-Identifier: MIT
// The push to the pages: every open event stream has a queue of its own, so the board's side
// only ever appends and never waits for a client. A stream whose queue is full (a client that
// does not read) is dropped; a new stream starts with the current state and the recent log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace board_panel {

class EventHub {
 public:
  // One stream's queue of server-sent events, each ready to send ("event: ...\n\n").
  class Stream {
   public:
    // Waits up to `timeout` for events; false once the stream was dropped or the hub closed.
    bool next(std::chrono::milliseconds timeout, std::vector<std::string>& events);

   private:
    friend class EventHub;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::string> queued_;
    bool ended_ = false;
  };

  EventHub(std::size_t max_streams, std::size_t max_queued, std::size_t log_history);

  // A new stream, or nothing when max_streams are open.
  std::shared_ptr<Stream> open();
  void close(const std::shared_ptr<Stream>& stream);
  // Sends the board's state to every stream (and to every stream opened later).
  void publish_state(const std::string& json);
  void publish_log(const std::string& json);
  // Ends every stream.
  void shut_down();

 private:
  void push_locked(const std::string& event);

  const std::size_t max_streams_;
  const std::size_t max_queued_;
  const std::size_t log_history_;
  std::mutex lock_;
  std::vector<std::shared_ptr<Stream>> streams_;
  std::string state_event_;
  std::deque<std::string> log_events_;
  bool shut_down_ = false;
};

}  // namespace board_panel
