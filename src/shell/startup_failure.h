// How a start that cannot go on ends. Started from the desktop entry nobody reads stderr, so the
// text is shown in an error box too, where there is a display to show it on.
#pragma once

#include <string_view>

namespace keva::shell {

// Writes `message` and a line break to stderr; when a display is present (DISPLAY or
// WAYLAND_DISPLAY set and not empty), shows it as it is (no markup) in zenity's error box and
// waits for the box to close (a box that cannot be shown is passed over); then ends the process
// with exit status 1, with no unwinding and no clean-up.
[[noreturn]] void stop_start_up(std::string_view message);

}  // namespace keva::shell
