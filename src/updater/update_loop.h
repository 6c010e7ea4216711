// The background update check, started once by the setup hook as a detached task: after a first
// wait it checks, announces each newly found version once with "update://available", and waits
// again after each finished pass. Problems go to the standard error stream only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app_state.h"

namespace keva {

struct UpdateLoopOptions {
  std::chrono::milliseconds first_wait = std::chrono::seconds(15);
  std::chrono::milliseconds later_wait = std::chrono::hours(1);  // from the end of a pass
  // Writes one "[updater] " line (with its line feed); by default to the standard error stream.
  std::function<void(const std::string& line)> log;
};

// The running loop. Dropping the handle leaves it running; only tests stop it.
class UpdateLoop {
 public:
  virtual ~UpdateLoop() = default;
  // Ends the loop: no pass starts afterwards, and a pass under way is waited for.
  virtual void stop() = 0;
};

// Starts the loop on the task runtime for `app`, which must outlive it. Each pass runs
// check_for_update (which keeps the pending update), then: nothing newer, nothing more; a failure,
// "[updater] 静默检查未完成（不打扰用户）：{message}"; a version other than the last one announced,
// the event with its UpdateInfo, and when the event cannot be sent "[updater] 更新提示事件没发出去：
// {error}" (the same version is offered again next pass).
std::shared_ptr<UpdateLoop> silent_update_loop(AppHandle& app, UpdateLoopOptions options = {});

}  // namespace keva
