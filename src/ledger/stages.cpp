/*
 * Stores and reads the procedural stages of a case in `case_stages`. Each command opens its own
 * workspace connection and checks the case first: listing needs the case to exist, and writes need
 * it to be active. Writes then validate the input through validate_stage_input and run through
 * write_with_case_stamp, so the stage row and the case's `updated_at` change in one transaction.
 * Created and updated stages are read back with get_stage and returned as JSON by
 * write_stage_json. kStageColumns and read_stage_row share one column order that every select
 * relies on.
 */
#include "ledger/stages.h"

#include "ledger/case_guard.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/validate.h"
#include "workspace_db.h"

namespace keva {

using enum FieldKind;

// Only stageType has no default. Every other text defaults to the empty text: validation later
// replaces an empty status with the command's default, and an empty date is stored as empty.
const RecordSpec kCaseStageInputSpec{"CaseStageInput",
                                     {{"stageType", Text},
                                      {"stageOrder", OptInt},
                                      {"courtName", Text, Json("")},
                                      {"judgeName", Text, Json("")},
                                      {"judgeContact", Text, Json("")},
                                      {"startDate", Text, Json("")},
                                      {"endDate", Text, Json("")},
                                      {"status", Text, Json("")},
                                      {"notes", Text, Json("")}}};

namespace {

// The column order here is the index order read_stage_row uses, so adding or moving a column means
// changing both.
constexpr const char* kStageColumns =
    "id, case_id, stage_type, stage_order, court_name, judge_name, judge_contact, start_date, end_date, status, "
    "notes, created_at, updated_at";

// Positional initialisation follows the member order of CaseStage, which matches kStageColumns, so
// index 3 (stage_order) is the only integer read.
CaseStage read_stage_row(const Stmt& row) {
  return {row.text(0), row.text(1), row.text(2), row.int64(3), row.text(4), row.text(5),  row.text(6),
          row.text(7), row.text(8), row.text(9), row.text(10), row.text(11), row.text(12)};
}

// Stamps the case with the time of a stage write.
Status touch_case_updated_at(Db& db, const std::string& case_id, const std::string& now) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, "UPDATE cases SET updated_at = ?2 WHERE id = ?1"));
  stmt.bind(1, case_id).bind(2, now);
  return stmt.run();
}

// Checks only that a row exists, whatever its status, which is why stage_list also serves archived
// cases. No row gives NotFound for the case entity.
Status require_case_exists(Db& db, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, "SELECT 1 FROM cases WHERE id = ?1"));
  stmt.bind(1, case_id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return AppError::not_found(kCaseEntity, case_id);
  return {};
}

// Computes one past the highest position in the case; COALESCE turns the MAX of no rows into 0, so
// a case without stages gets 1. For example, positions 1, 2 and 5 give 6. Gaps left by deletions
// or explicit orders are not filled.
Result<int64_t> next_stage_order(Db& db, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt,
                        Stmt::prepare(db, "SELECT COALESCE(MAX(stage_order), 0) + 1 FROM case_stages WHERE case_id = ?1"));
  stmt.bind(1, case_id);
  // The aggregate always yields one row, so only the step's error matters and its found flag is
  // ignored.
  KEVA_TRY(stmt.step());
  return stmt.int64(0);
}

// Binds the validated fields to ?first .. ?first+8 in the column order of the writes.
void bind_stage_fields(Stmt& stmt, int first, const CaseStageInput& in, int64_t order) {
  // Creation calls this with first 3 and update with first 2. The stage type therefore lands at ?3
  // or ?2, the order at ?4 or ?3, and the notes at ?11 or ?10; the SQL of each write must list its
  // columns in this same order.
  stmt.bind(first, in.stage_type)
      .bind(first + 1, order)
      .bind(first + 2, in.court_name)
      .bind(first + 3, in.judge_name)
      .bind(first + 4, in.judge_contact)
      .bind(first + 5, in.start_date)
      .bind(first + 6, in.end_date)
      .bind(first + 7, in.status)
      .bind(first + 8, in.notes);
}

// Runs one stage write that must change a row, then the case stamp, in one transaction.
Status write_with_case_stamp(Db& db, Stmt& write, const std::string& stage_id, const std::string& case_id,
                             const std::string& now) {
  // The stage write and the case stamp are committed together at the end, and an early return
  // skips the commit.
  KEVA_ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(db));
  KEVA_TRY(write.run());
  // An insert changes one row, so this only fires when an update or delete matched no id. In that
  // case the caller gets NotFound for the stage instead of a committed stamp.
  if (db.changes() == 0) return AppError::not_found(kStageEntity, stage_id);
  KEVA_TRY(touch_case_updated_at(db, case_id, now));
  return tx.commit();
}

}  // namespace

// Assumes the record was already read with kCaseStageInputSpec, with defaults filled and types
// checked. stageOrder is the only key that may be null, and null becomes none.
CaseStageInput case_stage_input_from_json(const Json& r) {
  return {r["stageType"].get<std::string>(),
          r["stageOrder"].is_null() ? std::nullopt : std::optional<int64_t>(r["stageOrder"].get<int64_t>()),
          r["courtName"].get<std::string>(),
          r["judgeName"].get<std::string>(),
          r["judgeContact"].get<std::string>(),
          r["startDate"].get<std::string>(),
          r["endDate"].get<std::string>(),
          r["status"].get<std::string>(),
          r["notes"].get<std::string>()};
}

void write_stage_json(JsonWriter& w, const CaseStage& s) {
  w.begin_object();
  w.field("id", s.id);
  w.field("caseId", s.case_id);
  w.field("stageType", s.stage_type);
  w.field("stageOrder", s.stage_order);
  w.field("courtName", s.court_name);
  w.field("judgeName", s.judge_name);
  w.field("judgeContact", s.judge_contact);
  w.field("startDate", s.start_date);
  w.field("endDate", s.end_date);
  w.field("status", s.status);
  w.field("notes", s.notes);
  w.field("createdAt", s.created_at);
  w.field("updatedAt", s.updated_at);
  w.end_object();
}

// Uses the same column list as stage_list, so a single stage and a listed stage have the same
// shape.
Result<CaseStage> get_stage(Db& db, const std::string& id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt,
                        Stmt::prepare(db, std::string("SELECT ") + kStageColumns + " FROM case_stages WHERE id = ?1"));
  stmt.bind(1, id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return AppError::not_found(kStageEntity, id);
  return read_stage_row(stmt);
}

// Works on the by-value copy and returns it adjusted. The type is trimmed before the allowed-value
// check, so " retrial " passes as retrial. The fallback status comes from the caller: "active" on
// create, the stored status on update.
Result<CaseStageInput> validate_stage_input(CaseStageInput in, const std::string& default_status) {
  in.stage_type = trim(in.stage_type);
  KEVA_TRY(require_one_of("阶段类型", in.stage_type, {"first_trial", "second_trial", "retrial", "execution"}));
  in.status = trim(in.status);
  if (in.status.empty()) in.status = default_status;
  KEVA_TRY(require_one_of("阶段状态", in.status, {"active", "completed", "cancelled"}));
  in.court_name = trim(in.court_name);
  in.judge_name = trim(in.judge_name);
  in.judge_contact = trim(in.judge_contact);
  in.notes = trim(in.notes);
  KEVA_ASSIGN_OR_RETURN(in.start_date, require_date_only("阶段开始日期", in.start_date));
  KEVA_ASSIGN_OR_RETURN(in.end_date, require_date_only("阶段结束日期", in.end_date));
  // YYYY-MM-DD text sorts in calendar order because its fields are fixed-width with the most
  // significant first, so a plain string comparison works. The check is skipped when either date
  // is empty.
  if (!in.start_date.empty() && !in.end_date.empty() && in.end_date < in.start_date)
    return validation_error("阶段结束日期不能早于开始日期");
  // Only a given order is checked, refusing zero and negatives. None is left for the command to
  // settle.
  if (in.stage_order && *in.stage_order <= 0) return validation_error("阶段顺序必须是正整数");
  return in;
}

Result<JsonText> stage_list(AppState& state, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_TRY(require_case_exists(db, case_id));
  KEVA_ASSIGN_OR_RETURN(
      Stmt stmt, Stmt::prepare(db, std::string("SELECT ") + kStageColumns +
                                       " FROM case_stages WHERE case_id = ?1 ORDER BY stage_order ASC, CASE WHEN "
                                       "start_date = '' THEN 1 ELSE 0 END ASC, start_date ASC, created_at ASC"));
  stmt.bind(1, case_id);
  JsonWriter w;
  w.begin_array();
  // Each step yields a row, ends the loop, or returns the database error; on error the partly
  // written array is dropped.
  while (true) {
    KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) break;
    write_stage_json(w, read_stage_row(stmt));
  }
  w.end_array();
  return JsonText{w.take()};
}

Result<JsonText> stage_create(AppState& state, const std::string& case_id, CaseStageInput input) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  // The case is checked before the input, so an archived case reports Conflict even when the
  // fields are invalid.
  KEVA_TRY(require_active_case(db, case_id));
  KEVA_ASSIGN_OR_RETURN(CaseStageInput in, validate_stage_input(std::move(input), "active"));
  // After this branch, order holds either the given positive position or the next free one.
  int64_t order = 0;
  if (in.stage_order) {
    order = *in.stage_order;
  } else {
    KEVA_ASSIGN_OR_RETURN(order, next_stage_order(db, case_id));
  }
  const std::string id = new_record_id();
  const std::string now = now_timestamp();
  KEVA_ASSIGN_OR_RETURN(
      Stmt insert,
      Stmt::prepare(db,
                    "INSERT INTO case_stages (id, case_id, stage_type, stage_order, court_name, judge_name, "
                    "judge_contact, start_date, end_date, status, notes, created_at, updated_at) VALUES (?1, ?2, ?3, "
                    "?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12)"));
  // ?12 is bound once and used for both created_at and updated_at, so a new stage starts with
  // equal times. ?3 to ?11 come from bind_stage_fields.
  insert.bind(1, id).bind(2, case_id).bind(12, now);
  bind_stage_fields(insert, 3, in, order);
  // The case is stamped with the same `now` as the stage.
  KEVA_TRY(write_with_case_stamp(db, insert, id, case_id, now));
  // Reads the committed row back so the reply shows exactly what was stored.
  KEVA_ASSIGN_OR_RETURN(CaseStage stage, get_stage(db, id));
  return record_text(stage, write_stage_json);
}

Result<JsonText> stage_update(AppState& state, const std::string& id, CaseStageInput input) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  // The stored row supplies the case id, the fallback status and the fallback position.
  KEVA_ASSIGN_OR_RETURN(CaseStage stored, get_stage(db, id));
  KEVA_TRY(require_active_case(db, stored.case_id));
  KEVA_ASSIGN_OR_RETURN(CaseStageInput in, validate_stage_input(std::move(input), stored.status));
  // With no order given the stored position is kept: stored 3 with none gives 3, and stored 3 with
  // 7 gives 7.
  const int64_t order = in.stage_order.value_or(stored.stage_order);
  const std::string now = now_timestamp();
  KEVA_ASSIGN_OR_RETURN(
      Stmt update, Stmt::prepare(db,
                                 "UPDATE case_stages SET stage_type = ?2, stage_order = ?3, court_name = ?4, "
                                 "judge_name = ?5, judge_contact = ?6, start_date = ?7, end_date = ?8, status = ?9, "
                                 "notes = ?10, updated_at = ?11 WHERE id = ?1"));
  // ?1 is the id and ?11 the time, leaving ?2 to ?10 for bind_stage_fields. created_at is never
  // rewritten.
  update.bind(1, id).bind(11, now);
  bind_stage_fields(update, 2, in, order);
  KEVA_TRY(write_with_case_stamp(db, update, id, stored.case_id, now));
  KEVA_ASSIGN_OR_RETURN(CaseStage stage, get_stage(db, id));
  return record_text(stage, write_stage_json);
}

Status stage_delete(AppState& state, const std::string& id) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  // Reading the stage first gives its case for the archived check and for the stamp. The input is
  // not validated for a delete.
  KEVA_ASSIGN_OR_RETURN(CaseStage stored, get_stage(db, id));
  KEVA_TRY(require_active_case(db, stored.case_id));
  const std::string now = now_timestamp();
  KEVA_ASSIGN_OR_RETURN(Stmt del, Stmt::prepare(db, "DELETE FROM case_stages WHERE id = ?1"));
  del.bind(1, id);
  return write_with_case_stamp(db, del, id, stored.case_id, now);
}

}  // namespace keva
