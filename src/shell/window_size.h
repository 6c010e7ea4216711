// The main window's size rule: the primary monitor's logical size less a margin, held between
// the minimum and the upper bound.
#pragma once

#include <optional>

namespace keva::shell {

// A monitor as the display reports it: its whole size in physical pixels and its scale factor.
struct Monitor {
  double width = 0;
  double height = 0;
  double scale = 1;
};

// A size in logical pixels (not rounded).
struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

inline constexpr LogicalSize kMinInnerSize{1180, 720};
inline constexpr LogicalSize kMaxInitialInnerSize{1440, 900};
inline constexpr double kMonitorMargin = 40;

// W / s − 40 held between 1180 and 1440, and H / s − 40 between 720 and 900, in double precision;
// 1440 × 900 when no monitor is known.
LogicalSize initial_inner_size(const std::optional<Monitor>& primary);

// The outer size that gives the window at least `min` inside: `outer` grown by what `inner` lacks
// on each axis, or none when `inner` is large enough.
std::optional<LogicalSize> grow_to_minimum(LogicalSize outer, LogicalSize inner, LogicalSize min);

}  // namespace keva::shell
