/*
 * Tests is_granted, which allows a command only from the window labelled exactly main on the
 * page's own origin, and only for commands on its list. Both label and command are matched
 * exactly, so a change of case or a trailing space is refused.
 */
#include "shell/grants.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace keva::shell {
namespace {

// Updater, file-system and plain non-plugin commands are refused even from main on the own origin.
TEST(GrantsTest, MainWindowOfTheOwnOriginOnly) {
  struct Case {
    const char* command;
    const char* label;
    bool own_origin;
    bool granted;
  };
  const Case cases[] = {
      {"plugin:dialog|open", "main", true, true},
      {"plugin:dialog|save", "main", true, true},
      {"plugin:window|inner_size", "main", true, true},
      {"plugin:menu|set_as_windows_menu_for_nsapp", "main", true, true},
      {"plugin:dialog|open", "second", true, false},
      {"plugin:dialog|open", "Main", true, false},
      {"plugin:dialog|open", "main", false, false},
      {"plugin:updater|check", "main", true, false},
      {"plugin:updater|download_and_install", "main", true, false},
      {"plugin:dialog|open ", "main", true, false},
      {"plugin:dialog|Open", "main", true, false},
      {"plugin:fs|read_file", "main", true, false},
      {"workspace_info", "main", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " on " + c.label);
    EXPECT_EQ(is_granted(c.command, c.label, c.own_origin), c.granted);
  }
}

// Checks the grant list itself, so an updater entry added to it fails here even without a matching
// case in the table above.
TEST(GrantsTest, NoUpdaterCommandIsGranted) {
  for (std::string_view g : main_window_grants()) {
    SCOPED_TRACE(std::string(g));
    EXPECT_TRUE(g.starts_with("plugin:"));
    EXPECT_FALSE(g.starts_with("plugin:updater|"));
  }
}

}  // namespace
}  // namespace keva::shell
