// A framework plugin of the desktop layer: a named set of commands that the page calls as
// "plugin:<name>|<command>", and a set-up check run when the application is built.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "dispatch.h"
#include "error.h"
#include "shell/app_context.h"

namespace keva::shell {

struct Plugin {
  std::string name;
  // Runs when the application is built; an error stops the build.
  std::function<Status(const AppContext&)> setup;
  // Answers `command` through `reply` (from any thread) and returns true, or returns false when
  // the plugin has no such command here. Runs on the event loop: it must not block.
  std::function<bool(std::string_view command, const Json& args, ReplyChannel reply)> invoke;
};

}  // namespace keva::shell
