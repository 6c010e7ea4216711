/*
 * Runs check_for_update on an asio timer and announces each new version. Every timer use and every
 * pass runs under one mutex, which is how stop waits for a pass already under way. The pending
 * wait holds a shared_ptr to the loop, so the loop lives on after the caller's handle is dropped.
 */
#include "updater/update_loop.h"

#include <unistd.h>

#include <asio/steady_timer.hpp>
#include <mutex>
#include <optional>

#include "runtime.h"
#include "updater/check.h"

namespace keva {

namespace {

// One write per line, so that lines of other threads never interleave with it.
void write_stderr_line(const std::string& line) {
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    // An error or a zero-byte write drops the rest of the line instead of retrying it.
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

class Loop final : public UpdateLoop, public std::enable_shared_from_this<Loop> {
 public:
  Loop(AppHandle& app, UpdateLoopOptions options)
      : app_(app), options_(std::move(options)), timer_(task_runtime()) {
    if (!options_.log) options_.log = &write_stderr_line;
  }

  void start() {
    std::lock_guard lock(mutex_);
    // The timer is armed here rather than in the constructor, because shared_from_this needs the
    // shared_ptr that make_shared returns only after construction.
    wait_locked();
  }

  void stop() override {
    // Taken after any pass under way: the pass holds the lock until it has finished.
    std::lock_guard lock(mutex_);
    stopped_ = true;
    timer_.cancel();
  }

 private:
  void wait_locked() {
    timer_.expires_after(first_wait_ ? options_.first_wait : options_.later_wait);
    timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
      std::lock_guard lock(self->mutex_);
      // A cancel from stop ends a pending wait with an error code, and stopped_ also catches a
      // wait that had already fired.
      if (ec || self->stopped_) return;
      self->first_wait_ = false;
      self->pass();
      if (!self->stopped_) self->wait_locked();
    });
  }

  void pass() {
    Result<std::optional<UpdateInfo>> outcome = check_for_update(app_);
    if (!outcome.ok()) {
      options_.log("[updater] 静默检查未完成（不打扰用户）：" + outcome.error().display() + "\n");
      return;
    }
    const std::optional<UpdateInfo>& found = *outcome;
    if (!found || found->version == last_announced_) return;
    if (Status sent = app_.emit("update://available", update_info_to_json(*found)); !sent.ok()) {
      options_.log("[updater] 更新提示事件没发出去：" + sent.error().display() + "\n");
      return;
    }
    last_announced_ = found->version;
  }

  AppHandle& app_;
  UpdateLoopOptions options_;
  std::mutex mutex_;  // held by a pass and by every use of the timer
  asio::steady_timer timer_;
  bool first_wait_ = true;
  bool stopped_ = false;
  std::optional<std::string> last_announced_;
};

}  // namespace

std::shared_ptr<UpdateLoop> silent_update_loop(AppHandle& app, UpdateLoopOptions options) {
  auto loop = std::make_shared<Loop>(app, std::move(options));
  loop->start();
  return loop;
}

}  // namespace keva
