// The main thread's loop: tasks posted from any thread run on it one at a time, in order. Memory
// that the work freed goes back to the system once the loop has had nothing to do for a quiet
// moment, or at once after a burst. The loop ends when it is told to quit, or at a deadline it
// was given, whatever it is doing then.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace keva::shell {

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // A queue this long is a burst (thousands of calls at once, say): once it has drained, memory
  // goes back at once.
  static constexpr size_t kBurstTasks = 256;

  // `give_back_memory` runs on the loop's thread, after work, once the loop has had nothing to do
  // for `quiet` (or a burst has drained).
  EventLoop(std::chrono::milliseconds quiet, std::function<void()> give_back_memory);

  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  void post(std::function<void()> task);
  // Ends the loop with `code` once the task that is running returns; the first code stays. What
  // is still queued is not run.
  void quit(int code);
  // Ends the loop with 0 at `deadline` at the latest: while it waits, gives back memory, or has
  // tasks queued one after another. A quit ends it sooner. False, and nothing changes, when the
  // loop is ending already or has a deadline.
  bool end_by(Clock::time_point deadline);

  // Runs the tasks until the loop ends; returns its exit code.
  int run();

 private:
  const std::chrono::milliseconds quiet_;
  const std::function<void()> give_back_memory_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace keva::shell
