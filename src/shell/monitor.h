// The primary monitor as the X server reports it.
#pragma once

#include <optional>

#include "shell/window_size.h"

namespace keva::shell {

// The primary monitor's whole size in physical pixels and the desktop's scale factor (Xft.dpi / 96,
// 1 when unset); none when there is no display or it names no monitor.
std::optional<Monitor> query_primary_monitor();

}  // namespace keva::shell
