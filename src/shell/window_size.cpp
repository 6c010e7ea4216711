/*
 * Picks the main window's starting inner size from the primary monitor, and the outer size needed
 * when the inner area falls below a minimum.
 */
#include "shell/window_size.h"

#include <algorithm>

namespace keva::shell {

LogicalSize initial_inner_size(const std::optional<Monitor>& primary) {
  // A missing monitor or a scale of zero or less gives the upper bound and avoids a division by
  // zero.
  if (!primary || primary->scale <= 0) return kMaxInitialInnerSize;
  auto hold = [](double v, double lo, double hi) { return std::max(std::min(v, hi), lo); };
  // Example: 2560 × 1440 at scale 2 gives 1280 − 40 = 1240, which stays as it is, and 720 − 40 =
  // 680, which is raised to 720.
  return {hold(primary->width / primary->scale - kMonitorMargin, kMinInnerSize.width, kMaxInitialInnerSize.width),
          hold(primary->height / primary->scale - kMonitorMargin, kMinInnerSize.height, kMaxInitialInnerSize.height)};
}

std::optional<LogicalSize> grow_to_minimum(LogicalSize outer, LogicalSize inner, LogicalSize min) {
  if (inner.width >= min.width && inner.height >= min.height) return std::nullopt;
  return LogicalSize{outer.width + std::max(0.0, min.width - inner.width),
                     outer.height + std::max(0.0, min.height - inner.height)};
}

}  // namespace keva::shell
