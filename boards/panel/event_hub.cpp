// SPDX-License-Identifier: MIT
#include "boards/panel/event_hub.h"

#include <algorithm>

namespace board_panel {
namespace {

// The blank line ends the event, so the JSON must itself be free of line feeds; json_string keeps
// it so by escaping them.
std::string sse_event(const char* name, const std::string& json) {
  return std::string("event: ") + name + "\ndata: " + json + "\n\n";
}

}  // namespace

bool EventHub::Stream::next(std::chrono::milliseconds timeout, std::vector<std::string>& events) {
  std::unique_lock held(lock_);
  ready_.wait_for(held, timeout, [&] { return ended_ || !queued_.empty(); });
  // An ended stream gives up whatever is still queued. A plain timeout returns true with no
  // events, so the caller can tell a quiet board from a closed stream.
  if (ended_) return false;
  events.assign(queued_.begin(), queued_.end());
  queued_.clear();
  return true;
}

EventHub::EventHub(std::size_t max_streams, std::size_t max_queued, std::size_t log_history)
    : max_streams_(max_streams), max_queued_(max_queued), log_history_(log_history) {}

std::shared_ptr<EventHub::Stream> EventHub::open() {
  std::lock_guard held(lock_);
  if (shut_down_ || streams_.size() >= max_streams_) return nullptr;
  auto stream = std::make_shared<Stream>();
  // The stream's own lock is not needed yet, as no other thread can reach it before it joins
  // streams_. This backlog can reach log_history_ + 1 events, so max_queued_ must be larger, or
  // the next event published before the client reads drops the stream.
  if (!state_event_.empty()) stream->queued_.push_back(state_event_);
  stream->queued_.insert(stream->queued_.end(), log_events_.begin(), log_events_.end());
  streams_.push_back(stream);
  return stream;
}

void EventHub::close(const std::shared_ptr<Stream>& stream) {
  std::lock_guard held(lock_);
  streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void EventHub::publish_state(const std::string& json) {
  std::lock_guard held(lock_);
  state_event_ = sse_event("state", json);
  push_locked(state_event_);
}

void EventHub::publish_log(const std::string& json) {
  std::lock_guard held(lock_);
  log_events_.push_back(sse_event("log", json));
  // log_history_ must be at least 1, because the entry just added is read back below.
  if (log_events_.size() > log_history_) log_events_.pop_front();
  push_locked(log_events_.back());
}

// The caller holds lock_. The order is always the hub's lock, then a stream's; next() takes just
// the stream's, so the two cannot deadlock.
void EventHub::push_locked(const std::string& event) {
  for (auto it = streams_.begin(); it != streams_.end();) {
    Stream& stream = **it;
    std::lock_guard held(stream.lock_);
    if (stream.queued_.size() >= max_queued_) {
      // This client has stopped reading: it loses its stream rather than hold the board up.
      stream.ended_ = true;
      stream.ready_.notify_all();
      it = streams_.erase(it);
      continue;
    }
    stream.queued_.push_back(event);
    stream.ready_.notify_all();
    ++it;
  }
}

void EventHub::shut_down() {
  std::lock_guard held(lock_);
  shut_down_ = true;
  for (const auto& stream : streams_) {
    std::lock_guard stream_held(stream->lock_);
    stream->ended_ = true;
    stream->ready_.notify_all();
  }
  streams_.clear();
}

}  // namespace board_panel
