#include "shell/event_loop.h"

#include <algorithm>
#include <utility>

namespace keva::shell {

EventLoop::EventLoop(std::chrono::milliseconds quiet, std::function<void()> give_back_memory)
    : quiet_(quiet), give_back_memory_(std::move(give_back_memory)) {}

void EventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void EventLoop::quit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
  }
  wake_.notify_one();
}

bool EventLoop::end_by(Clock::time_point deadline) {
  {
    std::lock_guard lock(mutex_);
    if (exit_code_ || deadline_) return false;
    deadline_ = deadline;
  }
  // Whatever the loop waits for, the deadline may come first.
  wake_.notify_one();
  return true;
}

int EventLoop::run() {
  bool memory_to_return = false;  // work has run since memory was last given back
  size_t burst = 0;               // the longest queue since then
  std::unique_lock lock(mutex_);
  for (;;) {
    const Clock::time_point quiet_until = Clock::now() + quiet_;
    // One wait, until a task, the end, or the nearest of the quiet moment's end and the deadline;
    // each wake weighs them all again, so a deadline set meanwhile counts.
    for (;;) {
      if (exit_code_) return *exit_code_;
      if (deadline_ && Clock::now() >= *deadline_) {
        exit_code_ = 0;
        return 0;
      }
      if (!tasks_.empty()) break;
      if (memory_to_return && (burst >= kBurstTasks || Clock::now() >= quiet_until)) {
        lock.unlock();
        give_back_memory_();
        lock.lock();
        memory_to_return = false;
        burst = 0;
        continue;
      }
      std::optional<Clock::time_point> wake_at = deadline_;
      if (memory_to_return) wake_at = std::min(wake_at.value_or(quiet_until), quiet_until);
      if (wake_at)
        wake_.wait_until(lock, *wake_at);
      else
        wake_.wait(lock);
    }
    burst = std::max(burst, tasks_.size());
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // what it holds goes with it, outside the lock
    memory_to_return = true;
    lock.lock();
  }
}

}  // namespace keva::shell
