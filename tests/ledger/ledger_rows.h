// A workspace for the stage, work-record and task tests: case and event rows written with plain
// SQL, a clock the test sets, and reply texts with their random ids masked.
#pragma once

#include <string>

#include "sqlite.h"
#include "test_support.h"
#include "util/time.h"
#include "workspace_db.h"

namespace keva::testing {

class LedgerWorkspace : public Workspace {
 protected:
  // The creation and update time of the rows the fixture writes.
  static constexpr const char* kLongAgo = "2025-01-01T00:00:00.000Z";

  LedgerWorkspace() : db_(*open_workspace_db(root())) {}

  // The clock reads `at` (RFC 3339) until set again.
  void set_now(const std::string& at) { now_ = *parse_timestamp(at); }

  void add_case(const std::string& id, const std::string& title, const std::string& status = "active") {
    insert("INSERT INTO cases (id, title, status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)",
           {id, title, status, kLongAgo});
  }
  void add_event(const std::string& id, const std::string& case_id, const std::string& title) {
    insert("INSERT INTO case_events (id, case_id, event_type, title, occurred_at, created_at, updated_at) "
           "VALUES (?1, ?2, 'phone', ?3, ?4, ?4, ?4)",
           {id, case_id, title, kLongAgo});
  }
  void insert(const char* sql, std::initializer_list<std::string> values) {
    auto stmt = Stmt::prepare(db_, sql);
    ASSERT_TRUE(stmt.ok()) << sql;
    int index = 1;
    for (const std::string& v : values) stmt->bind(index++, v);
    ASSERT_TRUE(stmt->run().ok()) << sql;
  }
  void exec(const std::string& sql) { ASSERT_TRUE(db_.exec(sql).ok()) << sql; }
  std::string case_updated_at(const std::string& id) {
    auto stmt = Stmt::prepare(db_, "SELECT updated_at FROM cases WHERE id = ?1");
    EXPECT_TRUE(stmt.ok());
    stmt->bind(1, id);
    EXPECT_TRUE(*stmt->step()) << id;
    return stmt->text(0);
  }

  // The whole reply text with the record's "id" replaced by "ID".
  static std::string masked(Json record) {
    record["id"] = "ID";
    return record.dump();
  }

  // "ok <masked reply>" or "err <error>", for tables of calls.
  std::string outcome(const std::string& name, const Json& args) {
    Answer a = call(name, args);
    if (!a.ok) return "err " + a.json;
    Json v = a.value();
    return "ok " + (v.is_object() ? masked(v) : v.dump());
  }

  Instant now_ = *parse_timestamp("2025-03-01T08:00:00Z");
  ScopedClock clock_{[this] { return now_; }};
  Db db_;
};

}  // namespace keva::testing
