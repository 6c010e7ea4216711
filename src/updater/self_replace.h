// Installing a verified release on Linux: the release file is the new executable, written beside
// the running one and renamed over it, where the user may do so. Never a shell, a package manager
// or raised rights.
#pragma once

#include <filesystem>
#include <string_view>

#include "error.h"

namespace keva {

// Whether `bytes` are an executable for this machine: ELF, 64-bit, little-endian, an executable or
// position-independent type, for the CPU this program was built for. Fails with "更新失败：…".
Status check_executable_for_this_machine(std::string_view bytes);

// Whether `exe` may be replaced: a regular file, and both it and its folder belong to the current
// user and can be written. Fails with "更新失败：…" saying what is in the way.
Status check_replaceable(const std::filesystem::path& exe);

// Replaces `exe` with `bytes`: a temporary file beside it (written, flushed to disk, mode 0755),
// the old file kept as "{name}.previous" (an older one replaced), then renamed over `exe` and the
// folder flushed. On a failure the temporary file is removed, `exe` stays as it was and the error
// is "更新失败：…".
Status replace_executable(const std::filesystem::path& exe, std::string_view bytes);

}  // namespace keva
