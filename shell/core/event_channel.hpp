/*
 * A mutex-guarded queue that producers send into and one listener takes from, with a deadline.
 * close marks the end, which the listener sees once the queue is drained. stop_listening discards
 * what is queued and turns every later send into a no-op. Both send and close notify the condition
 * variable after releasing the lock.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace kelvra_desktop {

// Ordered events from producer threads to one listener. Once the listener
// stops listening, events are dropped, so producers never block or pile up.
template <class Event>
class EventChannel {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Status { kEvent, kClosed, kTimedOut };
  struct Received {
    Status status;
    std::optional<Event> event;
  };

  void send(Event event) {
    {
      std::lock_guard lock(mutex_);
      // Sends after close are dropped too, so the listener never sees an event past the end.
      if (listening_stopped_ || closed_) return;
      queue_.push_back(std::move(event));
    }
    changed_.notify_all();
  }

  // No event follows.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  void stop_listening() {
    std::lock_guard lock(mutex_);
    listening_stopped_ = true;
    queue_.clear();
  }

  Received receive_until(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. Events still queued are delivered before
    // kClosed is reported.
    const bool ready =
        changed_.wait_until(lock, deadline, [this] { return !queue_.empty() || closed_; });
    if (!ready) return {Status::kTimedOut, std::nullopt};
    if (queue_.empty()) return {Status::kClosed, std::nullopt};
    Event event = std::move(queue_.front());
    queue_.pop_front();
    return {Status::kEvent, std::move(event)};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Event> queue_;
  bool closed_ = false;
  bool listening_stopped_ = false;
};

}  // namespace kelvra_desktop
