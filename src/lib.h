// The program's start: `run` assembles the application on the desktop layer and runs it;
// `app_setup` is its setup hook.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "util/json.h"

namespace keva {

namespace shell {
class App;
struct Plugin;
}

// What a program built for tests may change before the application is built.
struct RunOptions {
  // Changes the built-in configuration (for example the updater section of a test build). The
  // shipped program leaves it empty and reads only its built-in configuration.
  std::function<void(Json& config)> adjust_config;
};

// Builds the application and runs its event loop; the process ends inside it, with the loop's
// exit code. Failed starts (stop_start_up: stderr, the error box, exit status 1): the context
// thread cannot be created, or the application cannot be built; the context failing while it is
// built ends the process with exit 101.
[[noreturn]] void run(const RunOptions& options = {});

// The setup hook, run once on the main thread when the loop is ready: workspace root, folders,
// database, state, window, the update-key line, the background update check. Returns the first
// failing step's error.
Status app_setup(shell::App& app);

// The updater plugin: update checks are the program's own commands, so it has no page command; at
// build it refuses a configured endpoint that is not https.
shell::Plugin updater_plugin();

// The web view's extra browser arguments for KEVA_CDP_PORT's trimmed value: none, or exactly
// "--remote-debugging-port=" followed by it.
std::vector<std::string> window_browser_args(const std::optional<std::string>& cdp_port);

}  // namespace keva
