#include "workspace_db.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include "schema.h"
#include "util/private_files.h"
#include "util/text.h"
#include "util/unique_fd.h"

namespace keva {

namespace {

constexpr int kBusyTimeoutMs = 5000;

Status set_busy_timeout(Db& db) {
  if (sqlite3_busy_timeout(db.handle(), kBusyTimeoutMs) != SQLITE_OK) return db.last_error();
  return {};
}

}  // namespace

Result<Db> open_workspace_db(const std::filesystem::path& root) {
  return open_workspace_db_file((root / "workspace.db").native());
}

Result<Db> open_workspace_db_file(const std::string& path) {
  if (path.find('\0') != std::string::npos || !is_valid_utf8(path))
    return AppError::db("工作区路径不是有效的 UTF-8 文本：" + to_display_text(path));
  // A database the engine creates would take the umask's mode; created here it is private, and
  // the engine gives its journal files the database's mode. An existing file is left alone.
  UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                         SQLITE_OPEN_EXRESCODE;
  KEVA_ASSIGN_OR_RETURN(Db db, Db::open(path, kFlags));
  KEVA_TRY(set_busy_timeout(db));
  for (const char* pragma :
       {"PRAGMA foreign_keys='ON'", "PRAGMA journal_mode='WAL'", "PRAGMA synchronous='NORMAL'"}) {
    KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, pragma));
    KEVA_TRY(stmt.step());  // journal_mode answers with a row; it is ignored
  }
  KEVA_TRY(set_busy_timeout(db));
  return db;
}

Result<int64_t> migrate_workspace_db(Db& db) {
  KEVA_ASSIGN_OR_RETURN(int64_t version, db.query_int("PRAGMA user_version"));
  if (version > kSchemaVersion)
    return AppError::conflict(fmt::format("工作区数据库版本 {} 高于当前程序支持的 {}，请升级岚序台账后再打开",
                                          version, kSchemaVersion));
  for (int step = 1; step <= kSchemaVersion; ++step) {
    if (step <= version) continue;
    KEVA_ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(db));
    KEVA_TRY(db.exec(kSchemaSteps[step - 1]));
    KEVA_TRY(db.exec(fmt::format("PRAGMA user_version={}", step)));
    KEVA_TRY(tx.commit());
  }
  return int64_t{kSchemaVersion};
}

}  // namespace keva
