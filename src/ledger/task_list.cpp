/*
 * Builds and runs the filtered task query. task_list_sql writes only the conditions the filter
 * uses, and query_task_list binds exactly those named parameters by applying the same tests
 * (given, has_entries), so the two must stay in step. List values are passed as JSON array text
 * that SQLite's json_each expands. task_list opens its own connection and writes the rows as a
 * JSON array.
 */
#include "ledger/task_list.h"

#include "ledger/record_fields.h"
#include "workspace_db.h"

namespace keva {

using enum FieldKind;

// Only statuses, kinds and includeCandidates carry defaults; the three optional texts may be null
// or left off.
const RecordSpec kTaskFilterSpec{"TaskFilter",
                                 {{"caseId", OptText},
                                  {"statuses", TextList, Json::array()},
                                  {"kinds", TextList, Json::array()},
                                  {"from", OptText},
                                  {"to", OptText},
                                  {"includeCandidates", Bool, Json(false)}}};

namespace {

// A list holding only empty strings counts as no list, so [""] filters the same as [].
bool has_entries(const std::vector<std::string>& values) {
  for (const std::string& v : values)
    if (!v.empty()) return true;
  return false;
}

// An empty case id, from or to counts as not given, so no condition and no binding is made for it.
bool given(const std::optional<std::string>& text) { return text && !text->empty(); }

// The list as compact JSON text for json_each, its empty entries dropped.
Result<std::string> list_parameter(const std::vector<std::string>& values) {
  Json list = Json::array();
  for (const std::string& v : values)
    if (!v.empty()) list.push_back(v);
  // A dump failure becomes a Json error result instead of an exception leaving the query.
  try {
    return list.dump();
  } catch (const Json::exception& e) {
    return AppError::json(e.what());
  }
}

}  // namespace

TaskFilter task_filter_from_json(const Json& r) {
  return {opt_text_field(r["caseId"]),
          r["statuses"].get<std::vector<std::string>>(),
          r["kinds"].get<std::vector<std::string>>(),
          opt_text_field(r["from"]),
          opt_text_field(r["to"]),
          r["includeCandidates"].get<bool>()};
}

// Only the conditions that apply are written, so that a given case is found through the case
// index instead of a scan; the text is made of fixed pieces and every value is bound.
std::string task_list_sql(const TaskFilter& filter) {
  // "WHERE 1" lets every later condition begin with AND, whichever of them are present.
  std::string sql = std::string(kTaskSelect) + " WHERE 1";
  if (given(filter.case_id)) sql += " AND t.case_id = :case_id";
  // The bounds compare text, so they act as time bounds only when written in the same format as
  // the stored timestamps.
  if (given(filter.from)) sql += " AND t.due_at >= :from";
  if (given(filter.to)) sql += " AND t.due_at <= :to";
  // Given statuses replace the default exclusion of candidates, which makes include_candidates
  // ignored; statuses ["candidate"] lists only candidates.
  if (has_entries(filter.statuses))
    sql += " AND t.status IN (SELECT value FROM json_each(:statuses))";
  else if (!filter.include_candidates)
    sql += " AND t.status != 'candidate'";
  if (has_entries(filter.kinds)) sql += " AND t.kind IN (SELECT value FROM json_each(:kinds))";
  return sql + " ORDER BY t.due_at ASC, t.created_at ASC";
}

Result<std::vector<Task>> query_task_list(Db& db, const TaskFilter& filter) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, task_list_sql(filter)));
  // Each bind mirrors one condition in task_list_sql and is guarded by the same test, so no named
  // parameter is bound that the text lacks.
  if (given(filter.case_id)) stmt.bind(":case_id", *filter.case_id);
  if (given(filter.from)) stmt.bind(":from", *filter.from);
  if (given(filter.to)) stmt.bind(":to", *filter.to);
  if (has_entries(filter.statuses)) {
    KEVA_ASSIGN_OR_RETURN(const std::string statuses, list_parameter(filter.statuses));
    stmt.bind(":statuses", statuses);
  }
  if (has_entries(filter.kinds)) {
    KEVA_ASSIGN_OR_RETURN(const std::string kinds, list_parameter(filter.kinds));
    stmt.bind(":kinds", kinds);
  }
  // Rows are gathered in full; an error part way through returns the error and drops the rows
  // gathered so far.
  std::vector<Task> tasks;
  while (true) {
    KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) break;
    tasks.push_back(map_task_row(stmt));
  }
  return tasks;
}

Result<JsonText> task_list(AppState& state, const TaskFilter& filter) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(std::vector<Task> tasks, query_task_list(db, filter));
  return list_text(tasks, write_task_json);
}

}  // namespace keva
