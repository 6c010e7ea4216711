/*
 * Asks the X server, on a connection of its own, for the primary monitor's size through RandR, and
 * reads the desktop's scale from the Xft.dpi resource.
 */
#include "shell/monitor.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <memory>

namespace keva::shell {

namespace {

double scale_factor(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (!resources) return 1;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return 1;
  double scale = 1;
  char* type = nullptr;
  XrmValue value;
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
    double dpi = std::strtod(value.addr, nullptr);
    // 96 dpi is scale 1, so 144 gives 1.5; a missing, unreadable or non-positive value leaves 1.
    if (dpi > 0) scale = dpi / 96.0;
  }
  XrmDestroyDatabase(db);
  return scale;
}

}  // namespace

std::optional<Monitor> query_primary_monitor() {
  // The connection closes on every return through the unique_ptr.
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return std::nullopt;
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(display.get(), &event_base, &error_base)) return std::nullopt;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display.get(), DefaultRootWindow(display.get()), True, &count);
  if (!monitors) return std::nullopt;
  std::optional<Monitor> primary;
  // A monitor marked primary wins, and otherwise the first one stands: [A, B primary] gives B, and
  // [A, B] gives A. No monitors give none.
  for (int i = 0; i < count; ++i)
    if (monitors[i].primary || (!primary && i == 0))
      primary = Monitor{static_cast<double>(monitors[i].width), static_cast<double>(monitors[i].height), 1};
  XRRFreeMonitors(monitors);
  // The scale is read only once a monitor has been found.
  if (primary) primary->scale = scale_factor(display.get());
  return primary;
}

}  // namespace keva::shell
