/*
 * Stores a case's work records in the work_records table and turns them into JSON replies. JSON
 * input is read against kWorkRecordInputSpec and becomes a WorkRecordInput. save_work_record
 * validates it, then either inserts a row at version 1 or updates one and raises its version. Both
 * paths re-read the stored row through get_work_record, so the reply matches the database. The
 * list and save commands each open their own workspace connection, and every row is read through
 * read_work_record_row, whose positions must follow kWorkRecordColumns.
 */
#include "ledger/work_records.h"

#include "ledger/case_guard.h"
#include "ledger/event_link.h"
#include "ledger/record_fields.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/validate.h"
#include "workspace_db.h"

namespace keva {

using enum FieldKind;

// Without a third member a Text field is required. The Json third member is the value used when
// the key is absent. OptText fields also accept null.
const RecordSpec kWorkRecordInputSpec{"WorkRecordInput",
                                      {{"id", OptText},
                                       {"caseId", Text},
                                       {"eventId", OptText},
                                       {"title", Text},
                                       {"body", Text},
                                       {"visibility", Text, Json("internal")},
                                       {"status", Text, Json("confirmed")}}};

namespace {

// One column list serves both the single-row and the list query. read_work_record_row reads by
// position, so reordering these columns means reordering its reads too.
constexpr const char* kWorkRecordColumns =
    "id, case_id, event_id, title, body, visibility, status, version, created_at, updated_at, confirmed_at";

}  // namespace

const std::string kWorkRecordListSql =
    std::string("SELECT ") + kWorkRecordColumns + " FROM work_records WHERE case_id = ?1 ORDER BY updated_at DESC";

WorkRecord read_work_record_row(const Stmt& row) {
  // Positions 2 and 10 (event_id, confirmed_at) are the nullable columns and are read as
  // optionals. Position 7 is the version as a 64-bit integer.
  return {row.text(0), row.text(1), row.opt_text(2), row.text(3), row.text(4),    row.text(5),
          row.text(6), row.int64(7), row.text(8),    row.text(9), row.opt_text(10)};
}

WorkRecordInput work_record_input_from_json(const Json& r) {
  // Uses operator[] and get, so the record must already have passed kWorkRecordInputSpec, which
  // fills visibility and status from their defaults. Only id and eventId come through
  // opt_text_field.
  return {opt_text_field(r["id"]),          r["caseId"].get<std::string>(), opt_text_field(r["eventId"]),
          r["title"].get<std::string>(),   r["body"].get<std::string>(),   r["visibility"].get<std::string>(),
          r["status"].get<std::string>()};
}

void write_work_record_json(JsonWriter& w, const WorkRecord& r) {
  w.begin_object();
  w.field("id", r.id);
  w.field("caseId", r.case_id);
  w.field("eventId", r.event_id);
  w.field("title", r.title);
  w.field("body", r.body);
  w.field("visibility", r.visibility);
  w.field("status", r.status);
  w.field("version", r.version);
  w.field("createdAt", r.created_at);
  w.field("updatedAt", r.updated_at);
  w.field("confirmedAt", r.confirmed_at);
  w.end_object();
}

Result<WorkRecord> get_work_record(Db& db, const std::string& id) {
  KEVA_ASSIGN_OR_RETURN(
      Stmt stmt, Stmt::prepare(db, std::string("SELECT ") + kWorkRecordColumns + " FROM work_records WHERE id = ?1"));
  stmt.bind(1, id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  // No row means the id is unknown, and the error carries the id exactly as it was given.
  if (!found) return AppError::not_found(kWorkRecordEntity, id);
  return read_work_record_row(stmt);
}

Result<std::vector<WorkRecord>> query_work_records(Db& db, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, kWorkRecordListSql));
  stmt.bind(1, case_id);
  std::vector<WorkRecord> records;
  // step returns false once the rows run out. An error from any step abandons the partial list.
  while (true) {
    KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) break;
    records.push_back(read_work_record_row(stmt));
  }
  return records;
}

Result<WorkRecord> save_work_record(Db& db, WorkRecordInput in) {
  // The checks run in this order and the first failure is returned, so an archived case is
  // reported before any field error.
  KEVA_TRY(require_active_case(db, in.case_id));
  KEVA_TRY(require_one_of("记录可见范围", in.visibility, {"internal", "client"}));
  KEVA_TRY(require_one_of("记录状态", in.status, {"draft", "confirmed"}));
  KEVA_ASSIGN_OR_RETURN(const std::string title, require_non_empty("记录标题", in.title));
  const std::string body = trim(in.body);
  // An empty event id counts as no link. On update it is stored as null, which clears an earlier
  // link without any event lookup.
  const std::optional<std::string> event_id = non_empty(in.event_id);
  if (event_id) KEVA_TRY(require_event_of_case(db, *event_id, in.case_id, "关联事件不属于当前案卷"));
  const std::string now = now_timestamp();
  // For example, saving a previously confirmed record as draft stores a null confirmed_at. Saving
  // it as confirmed stamps the same time as updated_at.
  const std::optional<std::string> confirmed_at =
      in.status == "confirmed" ? std::optional<std::string>(now) : std::nullopt;

  const std::optional<std::string> id = non_empty(in.id);
  if (id) {
    KEVA_ASSIGN_OR_RETURN(WorkRecord stored, get_work_record(db, *id));
    // case_id is not among the updated columns, so a different case id is refused rather than
    // silently ignored.
    if (stored.case_id != in.case_id) return validation_error("不能把工作记录移动到其他案卷");
    // The version is raised in SQL from the stored value. A record inserted and then updated twice
    // reads version 3, while created_at is never touched.
    KEVA_ASSIGN_OR_RETURN(Stmt update,
                          Stmt::prepare(db,
                                        "UPDATE work_records SET event_id = ?2, title = ?3, body = ?4, visibility = ?5, "
                                        "status = ?6, version = version + 1, updated_at = ?7, confirmed_at = ?8 WHERE "
                                        "id = ?1"));
    update.bind(1, *id).bind(2, event_id).bind(3, title).bind(4, body).bind(5, in.visibility).bind(6, in.status);
    update.bind(7, now).bind(8, confirmed_at);
    KEVA_TRY(update.run());
    // Re-reading returns the row as stored, with the raised version and the original created_at.
    return get_work_record(db, *id);
  }
  const std::string new_id = new_record_id();
  // ?8 fills both created_at and updated_at, so a new record starts with equal times and version
  // 1.
  KEVA_ASSIGN_OR_RETURN(Stmt insert,
                        Stmt::prepare(db,
                                      "INSERT INTO work_records (id, case_id, event_id, title, body, visibility, status, "
                                      "version, created_at, updated_at, confirmed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                                      "?7, 1, ?8, ?8, ?9)"));
  insert.bind(1, new_id).bind(2, in.case_id).bind(3, event_id).bind(4, title).bind(5, body).bind(6, in.visibility);
  insert.bind(7, in.status).bind(8, now).bind(9, confirmed_at);
  KEVA_TRY(insert.run());
  return get_work_record(db, new_id);
}

Result<JsonText> work_record_list(AppState& state, const std::string& case_id) {
  // Each call opens its own connection and gives it up when the function returns.
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(std::vector<WorkRecord> records, query_work_records(db, case_id));
  return list_text(records, write_work_record_json);
}

Result<JsonText> work_record_save(AppState& state, WorkRecordInput input) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(WorkRecord saved, save_work_record(db, std::move(input)));
  return record_text(saved, write_work_record_json);
}

}  // namespace keva
