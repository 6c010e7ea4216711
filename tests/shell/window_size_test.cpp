/*
 * Tests the window sizing rules: the first inner size chosen from the monitor, growing a window
 * that came out below kMinInnerSize, and the switches a window passes to the browser for an
 * optional debug port.
 */
#include "shell/window_size.h"

#include <gtest/gtest.h>

#include "lib.h"

namespace keva::shell {
namespace {

// Sizes are logical pixels, width and height divided by scale, then 40 less on each axis, capped
// at 1440 by 900 and kept at least 1180 wide and 720 high; for example 1920x1080 at 1.25 is 1536
// by 864, giving 1440 by 824, and no monitor gives 1440 by 900.
TEST(WindowSizeTest, InitialInnerSizeForEachMonitor) {
  struct Case {
    std::optional<Monitor> monitor;
    LogicalSize size;
  };
  const Case cases[] = {
      {Monitor{1920, 1080, 1.0}, {1440, 900}},
      {Monitor{1366, 768, 1.0}, {1326, 728}},
      {Monitor{1280, 720, 1.0}, {1240, 720}},
      {Monitor{1024, 768, 1.0}, {1180, 728}},
      {Monitor{2560, 1440, 2.0}, {1240, 720}},
      {Monitor{1920, 1080, 1.25}, {1440, 824}},
      {Monitor{2560, 1440, 1.75}, {2560 / 1.75 - 40, 1440 / 1.75 - 40}},  // 1422.857… × 782.857…, unrounded
      {std::nullopt, {1440, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.monitor ? std::to_string(c.monitor->width) + "x" + std::to_string(c.monitor->height) + "@" +
                                 std::to_string(c.monitor->scale)
                           : "none");
    EXPECT_EQ(initial_inner_size(c.monitor), c.size);
  }
}

// A size is returned only when the inner size is below the minimum on some axis; the frame, outer
// less inner (56 high here), is added to the minimum, so inner 800 by 500 grows to outer 1180 by
// 776, while an axis already big enough keeps its outer value.
TEST(WindowSizeTest, TooSmallAWindowGrowsBackToTheMinimum) {
  struct Case {
    LogicalSize outer, inner;
    std::optional<LogicalSize> grown;
  };
  const Case cases[] = {
      {{1440, 956}, {1440, 900}, std::nullopt},
      {{1180, 776}, {1180, 720}, std::nullopt},
      {{800, 556}, {800, 500}, LogicalSize{1180, 776}},
      {{800, 1000}, {800, 944}, LogicalSize{1180, 1000}},
      {{1300, 600}, {1300, 544}, LogicalSize{1300, 776}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inner.width) + "x" + std::to_string(c.inner.height));
    EXPECT_EQ(grow_to_minimum(c.outer, c.inner, kMinInnerSize), c.grown);
  }
}

// The port is passed through as text without a check that it is a number, and no port gives no
// switch.
TEST(WindowSizeTest, DebugPortIsTheOnlyBrowserArgument) {
  EXPECT_EQ(window_browser_args(std::nullopt), std::vector<std::string>{});
  EXPECT_EQ(window_browser_args("9222"), std::vector<std::string>{"--remote-debugging-port=9222"});
  EXPECT_EQ(window_browser_args("abc"), std::vector<std::string>{"--remote-debugging-port=abc"});
}

}  // namespace
}  // namespace keva::shell
