// The workspace steps of start-up as plain functions: the root, its folders, the migrated
// database with its first-start row, and the fatal stop. The desktop layer's setup hook calls
// them in order; tests call them without a window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace keva {

// An environment variable trimmed (Unicode White_Space); none when it is absent, not UTF-8, or
// empty after trimming.
std::optional<std::string> env_setting(const char* name);

// The application's local-data folder: $XDG_DATA_HOME when absolute, else $HOME/.local/share,
// joined with the identifier. Internal "unknown path" when neither is known.
Result<std::filesystem::path> local_data_dir();

// KEVA_WORKSPACE (trimmed, kept relative when relative), else <local-data>/workspace.
Result<std::filesystem::path> resolve_workspace_root();

// Creates the root, attachments, exports and recovery/staging, in that order, with missing
// parents; the first failure is Io and stops the rest.
Status create_workspace_folders(const std::filesystem::path& root);

// Opens and migrates workspace.db, records initialized_at on the first start, and closes it.
Status prepare_workspace_db(const std::filesystem::path& root);

// The text of a failed setup hook, as the process writes it before it stops.
std::string setup_failure_text(std::string_view cause);

// Writes `message` and a line break to stderr and aborts at once, with no unwinding.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace keva
