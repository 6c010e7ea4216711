// The workspace database workspace.db: opening a configured connection and migrating the
// schema to version 3. Every command opens its own connection and drops it when it ends.
#pragma once

#include <filesystem>

#include "sqlite.h"

namespace keva {

// Opens root/workspace.db read-write (created if missing; the folder must exist), then sets the
// busy timeout, foreign_keys ON, journal_mode WAL, synchronous NORMAL and the busy timeout again.
// Fails with Db: a path that is not UTF-8 or holds NUL, an engine failure at any step.
Result<Db> open_workspace_db(const std::filesystem::path& root);

// The same for the database file itself (as sqlite3_db_filename names it): a second connection
// to a database that a command has open.
Result<Db> open_workspace_db_file(const std::string& path);

// Runs every migration step above the stored user_version, each in its own transaction, and
// returns 3. Conflict when the file is newer than the program (nothing is written); Db when a
// step fails (that step is rolled back, earlier steps stay).
Result<int64_t> migrate_workspace_db(Db& db);

}  // namespace keva
