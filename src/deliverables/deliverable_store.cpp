/*
 * Stores and reads report deliverables, and turns them into reply JSON. report_save validates a
 * ReportSaveInput and inserts a row numbered with the next version for its case and kind, then
 * reads the row back through the same joined SELECT that get and list use. Each command opens its
 * own workspace connection. Options and source references are stored as compact JSON text with
 * sorted keys, and they are read back leniently, with a fixed fallback when the stored text does
 * not parse.
 */
#include "deliverables/deliverable_store.h"

#include "deliverables/report_inputs.h"
#include "ledger/cases.h"
#include "ledger/list_sql.h"
#include "outside_json.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/validate.h"
#include "workspace_db.h"

namespace keva {

// The format falls back to the empty string, which save_deliverable later reads as "markdown".
// Options and sourceRefs accept any JSON kind, and their shape is checked only in
// save_deliverable.
const RecordSpec kReportSaveInputSpec{"ReportSaveInput",
                                      {
                                          {"caseId", FieldKind::Text},
                                          {"kind", FieldKind::Text},
                                          {"title", FieldKind::Text},
                                          {"periodStart", FieldKind::Text},
                                          {"periodEnd", FieldKind::Text},
                                          {"body", FieldKind::Text},
                                          {"format", FieldKind::Text, Json("")},
                                          {"options", FieldKind::Any},
                                          {"sourceRefs", FieldKind::Any},
                                      },
                                      /*refuse_repeated_keys=*/true};

// Expects a record already read against kReportSaveInputSpec, so that every key is present and
// each text member is a string. On any other Json, at() and get throw.
ReportSaveInput report_save_input_from_record(const Json& record) {
  ReportSaveInput input;
  input.case_id = record.at("caseId").get<std::string>();
  input.kind = record.at("kind").get<std::string>();
  input.title = record.at("title").get<std::string>();
  input.period_start = record.at("periodStart").get<std::string>();
  input.period_end = record.at("periodEnd").get<std::string>();
  input.body = record.at("body").get<std::string>();
  input.format = record.at("format").get<std::string>();
  input.options = record.at("options");
  input.source_refs = record.at("sourceRefs");
  return input;
}

namespace {

// The column order here is the index order in read_deliverable_row, so both must change together.
// The inner join supplies the case's current title, and a deliverable whose case row is missing is
// never returned.
constexpr const char* kDeliverableSelect =
    "SELECT d.id, d.case_id, c.title, d.kind, d.title, d.period_start, d.period_end, d.body, d.format, "
    "d.options_json, d.source_refs_json, d.version, d.created_at, d.updated_at, d.exported_at, d.export_path "
    "FROM deliverables d JOIN cases c ON c.id = d.case_id";

Result<Deliverable> read_deliverable_row(const Stmt& row) {
  // The shape check runs before any column is read, so a damaged row ends as an error rather than
  // as a half-filled Deliverable.
  KEVA_TRY(row.check_shape("TTTTTTTTTTTITTtt"));
  Deliverable d;
  d.id = row.text(0);
  d.case_id = row.text(1);
  d.case_title = row.text(2);
  d.kind = row.text(3);
  d.title = row.text(4);
  d.period_start = row.text(5);
  d.period_end = row.text(6);
  d.body = row.text(7);
  d.format = row.text(8);
  d.options_json = row.text(9);
  d.source_refs_json = row.text(10);
  d.version = row.int64(11);
  d.created_at = row.text(12);
  d.updated_at = row.text(13);
  // These two columns are NULL from the insert until the first export, and they become nullopt
  // here.
  d.exported_at = row.opt_text(14);
  d.export_path = row.opt_text(15);
  return d;
}

// The stored JSON text as a reply value, its members sorted as they are stored, or `fallback` when
// it does not read (the database may have been changed by hand or by another program).
void write_stored_json(JsonWriter& w, const std::string& stored, const char* fallback) {
  // Stored "null" parses and stays null. Text that does not parse gets the fallback, so the reply
  // is still valid JSON.
  std::optional<OutsideJson> read = read_outside_json(stored);
  if (read)
    w.raw(sorted_json_text(read->value));
  else
    w.raw(fallback);
}

}  // namespace

// Compact output (indent -1), with non-ASCII left as UTF-8 because ensure_ascii is false, and
// invalid UTF-8 replaced rather than thrown. For example, {"b":1,"a":[2]} gives {"a":[2],"b":1}.
std::string sorted_json_text(const Json& value) {
  // nlohmann::json holds objects as std::map: its members come out in byte order of their keys.
  return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Options falls back to {} and sourceRefs to [], the empty forms of the kinds save_deliverable
// accepts.
void write_deliverable_json(JsonWriter& w, const Deliverable& d) {
  w.begin_object();
  w.field("id", d.id).field("caseId", d.case_id).field("caseTitle", d.case_title).field("kind", d.kind);
  w.field("title", d.title).field("periodStart", d.period_start).field("periodEnd", d.period_end);
  w.field("body", d.body).field("format", d.format);
  write_stored_json(w.key("options"), d.options_json, "{}");
  write_stored_json(w.key("sourceRefs"), d.source_refs_json, "[]");
  w.field("version", d.version).field("createdAt", d.created_at).field("updatedAt", d.updated_at);
  w.field("exportedAt", d.exported_at).field("exportPath", d.export_path);
  w.end_object();
}

Result<int64_t> next_deliverable_version(Db& db, const std::string& case_id, const std::string& kind) {
  // With no rows, MAX gives NULL, COALESCE makes it 0, and the result is 1. If versions 1 and 2
  // exist, the result is 3. Numbering is separate for each case and kind pair.
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db,
                                                 "SELECT COALESCE(MAX(version), 0) + 1 FROM deliverables WHERE "
                                                 "case_id = ?1 AND kind = ?2"));
  stmt.bind(1, case_id).bind(2, kind);
  KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
  // An aggregate query without GROUP BY returns a row even over an empty set, so this only guards
  // a step that yields nothing.
  if (!row) return AppError::db("no version row");
  return stmt.int64(0);
}

Result<Deliverable> get_deliverable(Db& db, const std::string& id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, std::string(kDeliverableSelect) + " WHERE d.id = ?1"));
  stmt.bind(1, id);
  KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
  // The id is matched exactly as given, with no trimming.
  if (!row) return AppError::not_found(kDeliverableEntity, id);
  return read_deliverable_row(stmt);
}

std::string deliverable_list_sql(const std::string& case_id) {
  std::vector<std::string_view> conditions;
  // The named parameter is added only together with its condition. query_deliverables binds it
  // under the same test, so the two tests must stay alike.
  if (!case_id.empty()) conditions.push_back("d.case_id = :case_id");
  return kDeliverableSelect + where_clause(conditions) + " ORDER BY d.created_at DESC";
}

Result<std::vector<Deliverable>> query_deliverables(Db& db, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, deliverable_list_sql(case_id)));
  // An empty id leaves the statement without parameters and lists every case's deliverables.
  if (!case_id.empty()) stmt.bind(":case_id", case_id);
  return collect_rows(stmt, read_deliverable_row);
}

Result<Deliverable> save_deliverable(Db& db, const ReportSaveInput& in) {
  // Each check returns before anything is written, so a failed save leaves the table untouched.
  KEVA_TRY(get_case(db, in.case_id));
  KEVA_TRY(require_report_kind(in.kind));
  std::string format = trim(in.format);
  // For example, "  docx " becomes "docx", and "   " becomes "markdown".
  if (format.empty()) format = "markdown";
  KEVA_TRY(require_one_of("导出格式", format, {"markdown", "docx"}));
  // The trimmed title and body returned here are the values inserted, not the raw input.
  KEVA_ASSIGN_OR_RETURN(const std::string title, require_non_empty("输出物标题", in.title));
  KEVA_ASSIGN_OR_RETURN(const std::string body, require_non_empty("输出物正文", in.body));
  // The parsed times are discarded. They are only checked, and the original texts are stored.
  KEVA_TRY(parse_timestamp(in.period_start));
  KEVA_TRY(parse_timestamp(in.period_end));
  // A null here is stored as the text "null", which write_stored_json later returns as null.
  if (!in.options.is_object() && !in.options.is_null()) return validation_error("输出选项必须是对象");
  if (!in.source_refs.is_array() && !in.source_refs.is_null()) return validation_error("来源引用必须是数组");

  // The version is read just before the insert, in a separate statement.
  KEVA_ASSIGN_OR_RETURN(const int64_t version, next_deliverable_version(db, in.case_id, in.kind));
  const std::string id = new_record_id();
  const std::string now = now_timestamp();
  // ?12 is bound once and used for both created_at and updated_at, so a new row has the two equal.
  KEVA_ASSIGN_OR_RETURN(Stmt insert,
                        Stmt::prepare(db,
                                      "INSERT INTO deliverables (id, case_id, kind, title, period_start, period_end, "
                                      "body, format, options_json, source_refs_json, version, created_at, "
                                      "updated_at, exported_at, export_path) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                                      "?9, ?10, ?11, ?12, ?12, NULL, NULL)"));
  insert.bind(1, id).bind(2, in.case_id).bind(3, in.kind).bind(4, title).bind(5, in.period_start);
  insert.bind(6, in.period_end).bind(7, body).bind(8, format).bind(9, sorted_json_text(in.options));
  insert.bind(10, sorted_json_text(in.source_refs)).bind(11, version).bind(12, now);
  KEVA_TRY(insert.run());
  // The row is read back to pick up the case title from the join and to return exactly what was
  // stored.
  return get_deliverable(db, id);
}

Result<JsonText> report_save(AppState& state, const ReportSaveInput& input) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(const Deliverable saved, save_deliverable(db, input));
  return record_text(saved, write_deliverable_json);
}

Result<JsonText> report_list(AppState& state, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(const std::vector<Deliverable> list, query_deliverables(db, case_id));
  return list_text(list, write_deliverable_json);
}

Result<JsonText> report_get(AppState& state, const std::string& deliverable_id) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(const Deliverable d, get_deliverable(db, deliverable_id));
  return record_text(d, write_deliverable_json);
}

}  // namespace keva
