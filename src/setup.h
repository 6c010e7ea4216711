// The workspace steps of start-up as plain functions: the root, its folders, the migrated
// database with its first-start row, and the text of a failed start. The desktop layer's setup hook calls
// them in order; tests call them without a window.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "util/unique_fd.h"

namespace keva {

// An environment variable trimmed (Unicode White_Space); none when it is absent, not UTF-8, or
// empty after trimming.
std::optional<std::string> env_setting(const char* name);

// The application's local-data folder: $XDG_DATA_HOME when absolute, else $HOME/.local/share,
// joined with the identifier. Internal "unknown path" when neither is known.
Result<std::filesystem::path> local_data_dir();

// KEVA_WORKSPACE (trimmed, kept relative when relative), else <local-data>/workspace.
Result<std::filesystem::path> resolve_workspace_root();

// Refuses a workspace that another local account could write or steer, with Io and a text that
// names the entry and what is wrong:
// - a root folder, a workspace.db or one of the logs SQLite applies to it (its -wal, -shm and
//   -journal, beside the file the database's links lead to, and named after that file) that
//   belongs to another account; when workspace.db leads into another folder, that folder too;
// - any of them that others may write; that its owning group may write when anyone but this
//   account is in it (a private group of the account's own passes); or whose ACL lets a named user
//   other than this account, or a named group that anyone but it is in, write (a read grant
//   passes);
// - a symbolic link of an account other than this one or root anywhere on the way to any of them,
//   in the path or in a link's target, and a part of the way that cannot be looked at. The way is
//   judged as the root's folders will be made: a part that does not exist yet stands as a folder,
//   so "new/../link" goes through link.
// A folder of this account's own that denies it the search is named with the chmod that opens it;
// a database linked into a folder of another account is to move, not the workspace.
// A root that does not exist yet passes, and so does what does not exist of the others; links of
// the account's own and of root are followed (an entry that is a link is judged by what it leads
// to). The folders above the root are not judged.
Status check_workspace_owner(const std::filesystem::path& root);

// Checks the workspace (check_workspace_owner) before anything is written, creates the root with
// missing parents, checks it again (another account may have made it, or put a link there, since
// the first check), then creates attachments, exports and recovery/staging, in that order. Each
// new folder is private (0700); the first failure is Io and stops the rest. `before_making`, when
// given, runs between the first check and the making of the root (tests race it there).
Status create_workspace_folders(const std::filesystem::path& root, const std::function<void()>& before_making = {});

// The advisory lock (flock) on the staging folder, held by the running program for its life.
struct StagingLock {
  UniqueFd fd;  // empty when another program holds the lock or it could not be taken
};

// Takes the staging lock of the workspace and, once it is held, removes what a run that ended
// abruptly left in recovery/staging: regular files named <id>.part or <id>.relocate, nothing
// else. When another running program holds the lock, or the folder cannot be locked, it removes
// nothing: that program's copies may be in use.
StagingLock claim_staging(const std::filesystem::path& root);

// Opens and migrates workspace.db, records initialized_at on the first start, and closes it.
Status prepare_workspace_db(const std::filesystem::path& root);

// The text of a failed setup hook, as the process writes it before it stops.
std::string setup_failure_text(std::string_view cause);

}  // namespace keva
