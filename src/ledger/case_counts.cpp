#include "ledger/case_counts.h"

#include <sqlite3.h>

#include <array>
#include <thread>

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

// Runs one grouped count statement on a connection of its own and hands each row to `take`.
template <class Take>
Status count_on_own_connection(const std::string& db_file, const char* sql, Take take) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db_file(db_file));
  // The statement reads each page once: a page cache would only hold memory that the worker
  // thread's allocator keeps after the connection is gone.
  KEVA_TRY(db.exec("PRAGMA cache_size = -64"));
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, sql));
  for (;;) {
    KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) return {};
    take(stmt);
  }
}

}  // namespace

Result<std::optional<std::vector<CaseListItem>>> read_whole_case_list(Db& db, bool include_archived) {
  const std::string db_file = sqlite3_db_filename(db.handle(), "main");
  KEVA_ASSIGN_OR_RETURN(int64_t version_before, data_version(db));

  AllCaseCounts counts;
  std::array<Status, 4> outcomes;
  std::array<std::thread, 4> workers = {
      std::thread([&] {
        outcomes[0] = count_on_own_connection(db_file, kPartyCounts,
                                              [&](const Stmt& s) { counts.parties[s.text(0)] = s.int64(1); });
      }),
      std::thread([&] {
        outcomes[1] = count_on_own_connection(db_file, kEventCounts,
                                              [&](const Stmt& s) { counts.events[s.text(0)] = s.int64(1); });
      }),
      std::thread([&] {
        outcomes[2] = count_on_own_connection(
            db_file, kMaterialCounts, [&](const Stmt& s) { counts.archived_materials[s.text(0)] = s.int64(1); });
      }),
      std::thread([&] {
        outcomes[3] = count_on_own_connection(db_file, kOpenTaskCounts, [&](const Stmt& s) {
          counts.open_tasks[s.text(0)] = {s.int64(1), s.text(2)};
        });
      }),
  };
  Result<std::vector<Case>> cases = [&]() -> Result<std::vector<Case>> {
    std::vector<std::string_view> conditions;
    if (!include_archived) conditions.push_back("c.status = 'active'");
    KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, std::string("SELECT ") + kCaseColumns + " FROM cases c" +
                                                           where_clause(conditions)));
    return collect_rows(stmt, read_case_row);
  }();
  for (std::thread& worker : workers) worker.join();
  for (Status& outcome : outcomes)
    if (!outcome.ok()) return std::move(outcome).error();
  if (!cases.ok()) return std::move(cases).error();
  KEVA_ASSIGN_OR_RETURN(int64_t version_after, data_version(db));
  if (version_after != version_before) return std::optional<std::vector<CaseListItem>>();

  auto count_of = [](const std::unordered_map<std::string, int64_t>& map, const std::string& id) -> int64_t {
    auto it = map.find(id);
    return it == map.end() ? 0 : it->second;
  };
  std::vector<CaseListItem> items;
  items.reserve(cases->size());
  for (Case& c : *cases) {
    CaseListItem item;
    item.party_count = count_of(counts.parties, c.id);
    item.counts.event_count = count_of(counts.events, c.id);
    item.counts.material_count = count_of(counts.archived_materials, c.id);
    if (auto it = counts.open_tasks.find(c.id); it != counts.open_tasks.end()) {
      item.counts.open_task_count = it->second.first;
      item.counts.next_due_at = it->second.second;
    }
    item.record = std::move(c);
    items.push_back(std::move(item));
  }
  return std::optional<std::vector<CaseListItem>>(std::move(items));
}

}  // namespace keva
