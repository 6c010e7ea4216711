#include "ledger/case_counts.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <thread>
#include <unordered_map>

#include "ledger/list_sql.h"
#include "workspace_db.h"

namespace keva {

namespace {

// Each statement reads its table once, in the index order of the case id where an index covers
// it; the plans are pinned so that they never depend on statistics.
constexpr const char* kPartyCounts =
    "SELECT case_id, COUNT(*) FROM case_parties INDEXED BY idx_parties_case GROUP BY case_id";
constexpr const char* kEventCounts =
    "SELECT case_id, COUNT(*) FROM case_events INDEXED BY idx_events_case_time GROUP BY case_id";
constexpr const char* kMaterialCounts =
    "SELECT case_id, COUNT(*) FROM materials NOT INDEXED WHERE status = 'archived' GROUP BY case_id";
constexpr const char* kOpenTaskCounts =
    "SELECT case_id, COUNT(*), MIN(due_at) FROM task_deadlines NOT INDEXED WHERE status = 'open' GROUP BY case_id";

Result<int64_t> data_version(Db& db) { return db.query_int("PRAGMA data_version"); }

// One row of a grouped count, held in place so that the worker thread that reads it allocates
// nothing: what a worker's allocator area takes stays with that area once the worker has gone.
// Case ids are record ids and due times stored timestamps; a row that does not fit makes the whole
// read fall back to one statement.
struct CountRow {
  std::array<char, 36> id;
  int64_t count;
  std::array<char, 32> due;
  uint8_t due_size;
};

// Runs one grouped count statement (case id, count[, earliest due]) on a connection of its own
// into `rows`, which the caller has reserved. False when a row does not fit a CountRow.
Result<bool> count_on_own_connection(const std::string& db_file, const char* sql, std::vector<CountRow>& rows) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db_file(db_file));
  // The statement reads each page once: a page cache would only hold memory that the worker
  // thread's allocator keeps after the connection is gone.
  KEVA_TRY(db.exec("PRAGMA cache_size = -64"));
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, sql));
  const bool with_due = sqlite3_column_count(stmt.handle()) > 2;
  for (;;) {
    KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) return true;
    const std::string_view id = stmt.text_view(0);
    const std::string_view due = with_due ? stmt.text_view(2) : std::string_view();
    if (id.size() != std::tuple_size_v<decltype(CountRow::id)> || due.size() >= std::tuple_size_v<decltype(CountRow::due)> ||
        rows.size() == rows.capacity())
      return false;
    CountRow& r = rows.emplace_back();
    std::copy(id.begin(), id.end(), r.id.begin());
    r.count = stmt.int64(1);
    std::copy(due.begin(), due.end(), r.due.begin());
    r.due_size = static_cast<uint8_t>(due.size());
  }
}

}  // namespace

Result<std::optional<std::vector<CaseListItem>>> read_whole_case_list(Db& db, bool include_archived) {
  const std::string db_file = sqlite3_db_filename(db.handle(), "main");
  KEVA_ASSIGN_OR_RETURN(int64_t version_before, data_version(db));
  // No table has rows for more cases than there are cases.
  KEVA_ASSIGN_OR_RETURN(int64_t case_total, db.query_int("SELECT COUNT(*) FROM cases"));

  constexpr std::array<const char*, 4> kCounts = {kPartyCounts, kEventCounts, kMaterialCounts, kOpenTaskCounts};
  std::array<std::vector<CountRow>, 4> counted;
  std::array<Result<bool>, 4> outcomes = {true, true, true, true};
  std::array<std::thread, 4> workers;
  for (size_t i = 0; i < workers.size(); ++i) {
    counted[i].reserve(size_t(case_total) + 1);
    workers[i] = std::thread([&, i] { outcomes[i] = count_on_own_connection(db_file, kCounts[i], counted[i]); });
  }
  Result<std::vector<Case>> cases = [&]() -> Result<std::vector<Case>> {
    std::vector<std::string_view> conditions;
    if (!include_archived) conditions.push_back("c.status = 'active'");
    KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, std::string("SELECT ") + kCaseColumns + " FROM cases c" +
                                                           where_clause(conditions)));
    return collect_rows(stmt, read_case_row);
  }();
  for (std::thread& worker : workers) worker.join();
  bool fits = true;
  for (Result<bool>& outcome : outcomes) {
    if (!outcome.ok()) return std::move(outcome).error();
    fits = fits && *outcome;
  }
  if (!cases.ok()) return std::move(cases).error();
  KEVA_ASSIGN_OR_RETURN(int64_t version_after, data_version(db));
  if (version_after != version_before || !fits) return std::optional<std::vector<CaseListItem>>();

  std::vector<CaseListItem> items(cases->size());
  std::unordered_map<std::string_view, CaseListItem*> by_id;
  by_id.reserve(cases->size());
  for (size_t i = 0; i < cases->size(); ++i) {
    items[i].record = std::move((*cases)[i]);
    by_id.emplace(items[i].record.id, &items[i]);
  }
  auto each = [&](const std::vector<CountRow>& rows, auto apply) {
    for (const CountRow& r : rows)
      if (auto it = by_id.find(std::string_view(r.id.data(), r.id.size())); it != by_id.end()) apply(*it->second, r);
  };
  each(counted[0], [](CaseListItem& item, const CountRow& r) { item.party_count = r.count; });
  each(counted[1], [](CaseListItem& item, const CountRow& r) { item.counts.event_count = r.count; });
  each(counted[2], [](CaseListItem& item, const CountRow& r) { item.counts.material_count = r.count; });
  each(counted[3], [](CaseListItem& item, const CountRow& r) {
    item.counts.open_task_count = r.count;
    item.counts.next_due_at = std::string(r.due.data(), r.due_size);
  });
  return std::optional<std::vector<CaseListItem>>(std::move(items));
}

}  // namespace keva
