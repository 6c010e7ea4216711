// Running zenity, the program's dialog tool (the file picker, the error box at a failed start).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace keva::shell {

// The environment zenity is started with: ours, but with LC_ALL=C.UTF-8 when the inherited locale is
// not a usable UTF-8 one (unset, or named but not installed), under which zenity refuses non-ASCII
// titles and filter names.
std::vector<std::string> zenity_environment();

// Runs zenity with `args` (standard input from /dev/null) and waits for it; returns its wait status
// and standard output (status -1 and the reason when it could not be started).
std::pair<int, std::string> run_zenity(const std::vector<std::string>& args);

}  // namespace keva::shell
