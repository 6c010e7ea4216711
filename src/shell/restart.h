// Starting the program anew in place of this process, after an update has replaced its file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "error.h"

namespace keva::shell {

// This process's arguments as it was started, argv[0] included (from /proc/self/cmdline).
std::vector<std::string> own_arguments();

// Starts `program` with `args` (argv[0] first) and this process's environment, without waiting
// for it and without a shell. The child gets the standard streams and nothing else of ours (every
// other descriptor is closed), an empty signal mask and default signal handling. Returns the
// operating system's error when it cannot be started.
Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace keva::shell
