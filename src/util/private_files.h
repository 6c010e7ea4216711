// What the program creates in the workspace is readable by its user only: folders 0700, files
// 0600. A folder or file that already exists keeps its mode. The modes are given at creation,
// so the process umask stays the user's own and the programs it starts inherit that.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "error.h"

namespace keva {

inline constexpr mode_t kPrivateFileMode = 0600;
inline constexpr mode_t kPrivateFolderMode = 0700;

// Creates `folder` and every missing parent with mode 0700, leaving existing ones as they are.
// Returns whether `folder` itself was created. Io when a step fails or something that is not a
// folder stands in the way.
Result<bool> create_private_folders(const std::filesystem::path& folder);

}  // namespace keva
