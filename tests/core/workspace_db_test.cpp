#include <gtest/gtest.h>

#include "schema.h"
#include "test_support.h"
#include "workspace_db.h"

namespace keva {
namespace {

using testing::TempDir;

// user_version is the migration counter. table_count counts tables only, not indexes.
int64_t user_version(Db& db) { return *db.query_int("PRAGMA user_version"); }
int64_t table_count(Db& db) {
  return *db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'");
}

// A database at `version` built by running the first steps by hand.
void make_version(const std::filesystem::path& root, int version) {
  Db db = *open_workspace_db(root);
  // Step n is kSchemaSteps[n - 1]. Setting user_version afterwards marks those steps as done, so
  // migration resumes at step version + 1.
  for (int step = 1; step <= version; ++step) ASSERT_TRUE(db.exec(kSchemaSteps[step - 1]).ok());
  ASSERT_TRUE(db.exec("PRAGMA user_version=" + std::to_string(version)).ok());
}

TEST(WorkspaceDbTest, ConnectionSettings) {
  TempDir dir;
  Db db = *open_workspace_db(dir.path());
  EXPECT_EQ(*db.query_int("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(*db.query_int("PRAGMA synchronous"), 1);  // NORMAL
  // journal_mode answers with text, so it is stepped as a statement instead of read with
  // query_int.
  Stmt mode = *Stmt::prepare(db, "PRAGMA journal_mode");
  ASSERT_TRUE(*mode.step());
  EXPECT_EQ(mode.text(0), "wal");
  EXPECT_EQ(*db.query_int("PRAGMA busy_timeout"), 5000);
}

TEST(WorkspaceDbTest, MigratesFromEveryVersion) {
  // A negative version is migrated like a fresh database. Every start reaches 3 with 10 tables and
  // 15 idx_ indexes; from 3, nothing runs and the counts still hold.
  for (int from : {-3, 0, 1, 2, 3}) {
    SCOPED_TRACE(from);
    TempDir dir;
    if (from > 0) make_version(dir.path(), from);
    if (from < 0) {
      Db db = *open_workspace_db(dir.path());
      ASSERT_TRUE(db.exec("PRAGMA user_version=" + std::to_string(from)).ok());
    }
    Db db = *open_workspace_db(dir.path());
    Result<int64_t> reached = migrate_workspace_db(db);
    ASSERT_TRUE(reached.ok()) << reached.error().display();
    EXPECT_EQ(*reached, 3);
    EXPECT_EQ(user_version(db), 3);
    EXPECT_EQ(table_count(db), 10);
    EXPECT_EQ(*db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 15);
  }
}

TEST(WorkspaceDbTest, NewerDatabaseIsRefusedAndUntouched) {
  TempDir dir;
  {
    Db db = *open_workspace_db(dir.path());
    ASSERT_TRUE(db.exec("PRAGMA user_version=7").ok());
  }
  Db db = *open_workspace_db(dir.path());
  // Version 7 is above the supported 3, so the refusal is a conflict raised before anything
  // changes: no table is created and user_version stays 7.
  Result<int64_t> r = migrate_workspace_db(db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(app_error_to_json(r.error()).dump(),
            R"({"code":"conflict","message":"工作区数据库版本 7 高于当前程序支持的 3，请升级岚序台账后再打开"})");
  EXPECT_EQ(user_version(db), 7);
  EXPECT_EQ(table_count(db), 0);
}

TEST(WorkspaceDbTest, FailedStepRollsBackWholeAndKeepsEarlierSteps) {
  TempDir dir;
  {
    Db db = *open_workspace_db(dir.path());
    ASSERT_TRUE(db.exec("CREATE TABLE cases (x TEXT)").ok());
  }
  Db db = *open_workspace_db(dir.path());
  // The existing cases table makes the first step fail. The whole step rolls back, leaving no
  // app_meta table and user_version at 0.
  Result<int64_t> r = migrate_workspace_db(db);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
  EXPECT_EQ(r.error().display(), "数据库操作失败：table cases already exists");
  EXPECT_EQ(user_version(db), 0);
  EXPECT_EQ(*db.query_int("SELECT COUNT(*) FROM sqlite_master WHERE name = 'app_meta'"), 0);

  // Step 3 tolerates a feedback table that exists already.
  TempDir dir2;
  make_version(dir2.path(), 2);
  {
    Db db2 = *open_workspace_db(dir2.path());
    ASSERT_TRUE(db2.exec("CREATE TABLE feedback (id TEXT PRIMARY KEY, created_at TEXT, legacy TEXT)").ok());
  }
  Db db2 = *open_workspace_db(dir2.path());
  // The earlier feedback table keeps its extra legacy column, so step 3 leaves an existing table
  // as it is.
  ASSERT_TRUE(migrate_workspace_db(db2).ok());
  EXPECT_EQ(*db2.query_int("SELECT COUNT(*) FROM pragma_table_info('feedback') WHERE name = 'legacy'"), 1);
  EXPECT_EQ(user_version(db2), 3);
}

TEST(WorkspaceDbTest, SchemaDefaultsAndConstraints) {
  TempDir dir;
  Db db = *open_workspace_db(dir.path());
  ASSERT_TRUE(migrate_workspace_db(db).ok());
  // Only required columns are given, so the row shows the defaults: status active, amount_cents
  // null and case_number empty text.
  ASSERT_TRUE(db.exec("INSERT INTO cases (id, title, created_at, updated_at) VALUES ('c', 't', 'a', 'b')").ok());
  Stmt row = *Stmt::prepare(db, "SELECT status, amount_cents IS NULL, case_number, summary FROM cases");
  ASSERT_TRUE(*row.step());
  EXPECT_EQ(row.text(0), "active");
  EXPECT_EQ(row.int64(1), 1);
  EXPECT_EQ(row.text(2), "");
  ASSERT_TRUE(db.exec("INSERT INTO materials (id, case_id, original_name, stored_path, size_bytes, sha256, archived_at)"
                      " VALUES ('m', 'c', 'n', 'p', 1, 'h', 'x')")
                  .ok());
  // Defaults for a material: category 其他, media_kind other, source file and status archived.
  Stmt m = *Stmt::prepare(db, "SELECT category, media_kind, source, status FROM materials");
  ASSERT_TRUE(*m.step());
  EXPECT_EQ(m.text(0), "其他");
  EXPECT_EQ(m.text(1), "other");
  EXPECT_EQ(m.text(2), "file");
  EXPECT_EQ(m.text(3), "archived");

  struct Bad {
    const char* sql;
    const char* message;
  };
  // Each bad insert must fail with this exact SQLite detail text. An unknown case_id breaks the
  // foreign key, the status closed is outside the allowed set, and backfilled only takes 0 or 1.
  const Bad bad[] = {
      {"INSERT INTO case_events (id, case_id, event_type, title, occurred_at, created_at, updated_at) "
       "VALUES ('e', 'nope', 'phone', 't', 'a', 'a', 'a')",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO task_deadlines (id, case_id, kind, title, due_at, status, created_at, updated_at) "
       "VALUES ('t', 'c', 'todo', 't', 'a', 'closed', 'a', 'a')",
       "CHECK constraint failed: status IN ('open', 'done', 'cancelled', 'candidate')"},
      {"INSERT INTO case_events (id, case_id, event_type, title, occurred_at, created_at, updated_at, backfilled) "
       "VALUES ('e', 'c', 'phone', 't', 'a', 'a', 'a', 2)",
       "CHECK constraint failed: backfilled IN (0, 1)"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.sql);
    Status s = db.exec(b.sql);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().detail(), b.message);
  }
}

}  // namespace
}  // namespace keva
