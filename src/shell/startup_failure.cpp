/*
 * Reports a start-up failure on standard error and, when a display is set, in a zenity error box,
 * then ends the process with status 1.
 */
#include "shell/startup_failure.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_identity.h"
#include "shell/zenity.h"

namespace keva::shell {

namespace {

bool display_present() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

std::vector<std::string> error_box_args(std::string_view message) {
  // --no-markup shows the message exactly as written rather than reading it as markup.
  return {"--error", "--no-markup", "--width=480", "--title=" + std::string(kProductName),
          "--text=" + std::string(message)};
}

}  // namespace

void stop_start_up(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  if (display_present()) (void)run_zenity(error_box_args(message));
  // _exit runs no exit handlers and flushes no stdio buffers, so stdout is flushed by hand first.
  std::fflush(stdout);
  ::_exit(1);
}

}  // namespace keva::shell
