// The window permissions: the framework commands ("plugin:<plugin>|<command>") that the page of
// the window "main" may call. The program's own commands need no grant.
#pragma once

#include <span>
#include <string_view>

namespace keva::shell {

inline constexpr std::string_view kMainWindowLabel = "main";

// The default command sets of the core plugins and of the dialog plugin; no updater command.
std::span<const std::string_view> main_window_grants();

// Whether `command` may run for a page in the window `window_label`: only "main", only for pages
// of the application's own origin, and only a granted command.
bool is_granted(std::string_view command, std::string_view window_label, bool own_origin);

}  // namespace keva::shell
