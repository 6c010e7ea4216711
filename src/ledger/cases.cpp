/*
 * Reads, lists, creates, updates, archives and restores cases in the workspace database, and
 * writes them as JSON replies. Incoming records become CaseFilter and CaseInput through the
 * from_record readers. Rows become Case and CaseListItem through read_case_row and
 * read_case_list_row, which check the column shape first. The case list takes
 * read_whole_case_list's side-by-side counts when neither stage nor query is set and it gives an
 * answer; otherwise it runs one statement from case_list_sql. Either way it then orders the rows
 * by update time in memory. Each command opens its own connection, and each write ends by
 * reloading the case through load_case_detail for its reply.
 */
#include "ledger/cases.h"

#include "ledger/case_counts.h"

#include <algorithm>

#include <fmt/format.h>

#include "ledger/list_sql.h"
#include "ledger/record_fields.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/validate.h"
#include "workspace_db.h"

namespace keva {

// The third entry of a field pairs it with a Json value; title and amountCents have none.
// case_filter_from_record reads all three keys with no fallback of its own.
const RecordSpec kCaseFilterSpec{"CaseFilter",
                                 {{"query", FieldKind::Text, Json("")},
                                  {"stage", FieldKind::Text, Json("")},
                                  {"includeArchived", FieldKind::Bool, Json(false)}}};

const RecordSpec kCaseInputSpec{"CaseInput",
                                {{"title", FieldKind::Text},
                                 {"caseNumber", FieldKind::Text, Json("")},
                                 {"cause", FieldKind::Text, Json("")},
                                 {"stage", FieldKind::Text, Json("")},
                                 {"representation", FieldKind::Text, Json("")},
                                 {"clientName", FieldKind::Text, Json("")},
                                 {"opponentName", FieldKind::Text, Json("")},
                                 {"court", FieldKind::Text, Json("")},
                                 {"lawyer", FieldKind::Text, Json("")},
                                 {"amountCents", FieldKind::OptInt},
                                 {"commissionedOn", FieldKind::Text, Json("")},
                                 {"summary", FieldKind::Text, Json("")}}};

// Precondition: the record holds all three keys, two strings and a bool, since each get is called
// with no fallback.
CaseFilter case_filter_from_record(const Json& r) {
  return {r["query"].get<std::string>(), r["stage"].get<std::string>(), r["includeArchived"].get<bool>()};
}

// Copies the record member by member. Only amountCents is tested for null and left as none when it
// is, so every other key must hold a string.
CaseInput case_input_from_record(const Json& r) {
  CaseInput in;
  in.title = r["title"].get<std::string>();
  in.case_number = r["caseNumber"].get<std::string>();
  in.cause = r["cause"].get<std::string>();
  in.stage = r["stage"].get<std::string>();
  in.representation = r["representation"].get<std::string>();
  in.client_name = r["clientName"].get<std::string>();
  in.opponent_name = r["opponentName"].get<std::string>();
  in.court = r["court"].get<std::string>();
  in.lawyer = r["lawyer"].get<std::string>();
  if (!r["amountCents"].is_null()) in.amount_cents = r["amountCents"].get<int64_t>();
  in.commissioned_on = r["commissionedOn"].get<std::string>();
  in.summary = r["summary"].get<std::string>();
  return in;
}

namespace {

// One letter per column of kCaseColumns, sixteen in all. Position 10, the amount, is the only
// lower-case letter and the only member read with opt_int64, just as the lower-case t of "IIIIt"
// matches the due time read with opt_text.
constexpr std::string_view kCaseShape = "TTTTTTTTTTiTTTTT";
// Written by validate_case_input when the stage is empty after trimming.
constexpr const char* kDefaultStage = "咨询";

// The event, archived-material and open-task counts and the next due time of the case that
// `case_ref` names. Each subquery reaches its table through the table's case index: the unary
// plus keeps the planner off the task status index, which would scan every open task of every
// case.
std::string counts_sql(std::string_view case_ref) {
  // The positional {0} repeats case_ref in all four subqueries. counts_sql("?1") binds one
  // parameter four times for a single case, while counts_sql("c.id") correlates each subquery with
  // the outer row of the search list.
  return fmt::format(
      "(SELECT COUNT(*) FROM case_events e WHERE e.case_id = {0}), "
      "(SELECT COUNT(*) FROM materials m WHERE m.case_id = {0} AND m.status = 'archived'), "
      "(SELECT COUNT(*) FROM task_deadlines t WHERE t.case_id = {0} AND +t.status = 'open'), "
      "(SELECT MIN(t.due_at) FROM task_deadlines t WHERE t.case_id = {0} AND +t.status = 'open')",
      case_ref);
}

// Reads the four columns of counts_sql starting at `first`.
CaseCounts read_counts(const Stmt& s, int first) {
  // Columns come in CaseCounts member order. MIN over no open task gives NULL, which is read as no
  // next due time.
  return {s.int64(first), s.int64(first + 1), s.int64(first + 2), s.opt_text(first + 3)};
}

void write_counts(JsonWriter& w, const CaseCounts& counts) {
  w.field("eventCount", counts.event_count);
  w.field("materialCount", counts.material_count);
  w.field("openTaskCount", counts.open_task_count);
  w.field("nextDueAt", counts.next_due_at);
}

// "%text%" with every backslash, percent sign and underscore of the text escaped by a backslash,
// for LIKE ... ESCAPE '\': the query matches only as typed.
std::string escaped_like_pattern(std::string_view text) {
  // Example: "50%_off" becomes "%50\%\_off%", so the percent sign and the underscore match only
  // themselves, while the outer percent signs allow any text around the query.
  std::string pattern = "%";
  for (char ch : text) {
    if (ch == '\\' || ch == '%' || ch == '_') pattern += '\\';
    pattern += ch;
  }
  pattern += '%';
  return pattern;
}

// get_case's NotFound returns before any party or count query runs.
Result<CaseDetail> load_case_detail(Db& db, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Case record, get_case(db, case_id));
  return load_case_parties_and_counts(db, std::move(record));
}

// An error passes through unchanged, so NotFound and Db reach the reply as they were; otherwise
// the detail becomes one JSON object.
Result<JsonText> detail_reply(Result<CaseDetail> detail) {
  if (!detail.ok()) return std::move(detail).error();
  return record_text(*detail, write_case_detail_json);
}

}  // namespace

Result<Case> read_case_row(const Stmt& s) {
  // The shape is checked before any column is read, so a damaged row yields the check's error
  // rather than misread members.
  KEVA_TRY(s.check_shape(kCaseShape));
  return Case{s.text(0),  s.text(1),       s.text(2),  s.text(3),  s.text(4),  s.text(5),
              s.text(6),  s.text(7),       s.text(8),  s.text(9),  s.opt_int64(10), s.text(11),
              s.text(12), s.text(13),      s.text(14), s.text(15)};
}

Result<CaseListItem> read_case_list_row(const Stmt& s) {
  // Twenty-one columns: the sixteen case columns, the party count at 16, then the four counts_sql
  // columns from 17. Both statement forms of case_list_sql produce this layout.
  KEVA_TRY(s.check_shape(std::string(kCaseShape) + "IIIIt"));
  KEVA_ASSIGN_OR_RETURN(Case record, read_case_row(s));
  return CaseListItem{std::move(record), s.int64(16), read_counts(s, 17)};
}

void write_case_fields(JsonWriter& w, const Case& c) {
  w.field("id", c.id);
  w.field("title", c.title);
  w.field("caseNumber", c.case_number);
  w.field("cause", c.cause);
  w.field("stage", c.stage);
  w.field("representation", c.representation);
  w.field("clientName", c.client_name);
  w.field("opponentName", c.opponent_name);
  w.field("court", c.court);
  w.field("lawyer", c.lawyer);
  w.field("amountCents", c.amount_cents);
  w.field("commissionedOn", c.commissioned_on);
  w.field("summary", c.summary);
  w.field("status", c.status);
  w.field("createdAt", c.created_at);
  w.field("updatedAt", c.updated_at);
}

void write_case_list_item_json(JsonWriter& w, const CaseListItem& item) {
  w.begin_object();
  write_case_fields(w, item.record);
  w.field("partyCount", item.party_count);
  write_counts(w, item.counts);
  w.end_object();
}

void write_case_detail_json(JsonWriter& w, const CaseDetail& detail) {
  w.begin_object();
  write_case_fields(w, detail.record);
  // Parties are written as an array in the order load_case_parties_and_counts read them.
  w.key("parties").begin_array();
  for (const Party& p : detail.parties) write_party_json(w, p);
  w.end_array();
  write_counts(w, detail.counts);
  w.end_object();
}

Result<Case> get_case(Db& db, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, fmt::format("SELECT {} FROM cases c WHERE c.id = ?1", kCaseColumns)));
  stmt.bind(1, case_id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return AppError::not_found(kCaseEntity, case_id);
  return read_case_row(stmt);
}

Result<CaseDetail> load_case_parties_and_counts(Db& db, Case record) {
  CaseDetail detail{std::move(record), {}, {}};
  KEVA_ASSIGN_OR_RETURN(Stmt parties,
                        Stmt::prepare(db, fmt::format("SELECT {} FROM case_parties WHERE case_id = ?1 ORDER BY CASE "
                                                      "role WHEN 'client' THEN 0 WHEN 'opponent' THEN 1 WHEN "
                                                      "'contact' THEN 2 ELSE 3 END, created_at",
                                                      kPartyColumns)));
  parties.bind(1, detail.record.id);
  KEVA_ASSIGN_OR_RETURN(detail.parties, collect_rows(parties, map_party_row));
  KEVA_ASSIGN_OR_RETURN(Stmt counts, Stmt::prepare(db, "SELECT " + counts_sql("?1")));
  counts.bind(1, detail.record.id);
  KEVA_ASSIGN_OR_RETURN(bool row, counts.step());
  // A SELECT of scalar subqueries with no FROM yields exactly one row, so a missing row is
  // reported as Db.
  if (!row) return AppError::db("the count query returned no row");
  KEVA_TRY(counts.check_shape("IIIt"));
  detail.counts = read_counts(counts, 0);
  return detail;
}

namespace {

// The counts of every case at once: each table is read in one pass, grouped by case, and joined
// to the cases by an automatic index. The plans are pinned (INDEXED BY, NOT INDEXED) so that they
// never depend on statistics: through the case index where it covers the count, else one scan of
// the table, since a status index would fetch every row of it again.
constexpr const char* kGroupedCountsSql =
    "COALESCE(p.n, 0), COALESCE(e.n, 0), COALESCE(m.n, 0), COALESCE(t.n, 0), t.due FROM cases c "
    "LEFT JOIN (SELECT case_id, COUNT(*) AS n FROM case_parties INDEXED BY idx_parties_case GROUP BY case_id) p "
    "ON p.case_id = c.id "
    "LEFT JOIN (SELECT case_id, COUNT(*) AS n FROM case_events INDEXED BY idx_events_case_time GROUP BY case_id) e "
    "ON e.case_id = c.id "
    "LEFT JOIN (SELECT case_id, COUNT(*) AS n FROM materials NOT INDEXED WHERE status = 'archived' "
    "GROUP BY case_id) m ON m.case_id = c.id "
    "LEFT JOIN (SELECT case_id, COUNT(*) AS n, MIN(due_at) AS due FROM task_deadlines NOT INDEXED "
    "WHERE status = 'open' GROUP BY case_id) t ON t.case_id = c.id";

}  // namespace

std::string case_list_sql(const CaseFilter& filter) {
  // searched is judged on the trimmed stage and query, the same test query_case_list uses to pick
  // the whole-list path, so the grouped form is what that path falls back to.
  const bool searched = !trim(filter.stage).empty() || !trim(filter.query).empty();
  // A search keeps few cases: each reaches its counts through the case indexes. A whole list
  // reads every table once instead of looking up each case in each.
  std::string sql = searched ? fmt::format("SELECT {}, (SELECT COUNT(*) FROM case_parties p WHERE p.case_id = c.id), "
                                           "{} FROM cases c",
                                           kCaseColumns, counts_sql("c.id"))
                             : fmt::format("SELECT {}, {}", kCaseColumns, kGroupedCountsSql);
  std::vector<std::string_view> conditions;
  if (!filter.include_archived) conditions.push_back("c.status = 'active'");
  if (!trim(filter.stage).empty()) conditions.push_back("c.stage = :stage");
  // The one :like parameter serves all five columns; ESCAPE '\' pairs with escaped_like_pattern.
  if (!trim(filter.query).empty())
    conditions.push_back(
        "(c.title LIKE :like ESCAPE '\\' OR c.case_number LIKE :like ESCAPE '\\' OR c.client_name LIKE :like "
        "ESCAPE '\\' OR c.opponent_name LIKE :like ESCAPE '\\' OR c.cause LIKE :like ESCAPE '\\')");
  // No ORDER BY: query_case_list orders the rows. Sorting ten thousand rows this wide in the
  // database would overflow its sort memory into temporary files.
  return sql + where_clause(conditions);
}

Result<std::vector<CaseListItem>> query_case_list(Db& db, const CaseFilter& filter) {
  // Both texts are trimmed once here and bound trimmed; case_list_sql trims again and so chooses
  // the matching statement form.
  const std::string stage = trim(filter.stage);
  const std::string query = trim(filter.query);
  std::vector<CaseListItem> rows;
  std::optional<std::vector<CaseListItem>> whole;
  // An error of read_whole_case_list is returned as is; only its none answer falls through to the
  // single statement below.
  if (stage.empty() && query.empty()) {
    // The whole list: its tables are counted side by side (none when the ledger changed meanwhile).
    KEVA_ASSIGN_OR_RETURN(whole, read_whole_case_list(db, filter.include_archived));
  }
  if (whole) {
    rows = std::move(*whole);
  } else {
    KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, case_list_sql(filter)));
    // Named parameters are bound only for the conditions case_list_sql added, since both test the
    // same trimmed texts.
    if (!stage.empty()) stmt.bind(":stage", stage);
    if (!query.empty()) stmt.bind(":like", escaped_like_pattern(query));
    KEVA_ASSIGN_OR_RETURN(rows, collect_rows(stmt, read_case_list_row));
  }
  // Most recently updated first; cases updated at the same instant keep the database's order.
  // The positions are sorted, then each item is moved once.
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return rows[a].record.updated_at > rows[b].record.updated_at; });
  std::vector<CaseListItem> items;
  items.reserve(rows.size());
  // Each row is moved exactly once into its sorted place, leaving rows holding moved-from items.
  for (size_t i : order) items.push_back(std::move(rows[i]));
  return items;
}

Result<CaseInput> validate_case_input(CaseInput in) {
  // Checks run in this order: the title first, then every other text is trimmed, the stage
  // defaulted, and the amount and the commission date checked. The first failure is returned.
  KEVA_ASSIGN_OR_RETURN(in.title, require_non_empty("案件名称", in.title));
  for (std::string* text : {&in.case_number, &in.cause, &in.stage, &in.representation, &in.client_name,
                            &in.opponent_name, &in.court, &in.lawyer, &in.commissioned_on, &in.summary})
    *text = trim(*text);
  if (in.stage.empty()) in.stage = kDefaultStage;
  // Zero passes; an absent amount is not checked.
  if (in.amount_cents && *in.amount_cents < 0) return validation_error("标的额不能为负数");
  KEVA_ASSIGN_OR_RETURN(in.commissioned_on, require_date_only("委托日期", in.commissioned_on));
  return in;
}

namespace {

// Binds the twelve input members to ?2 ... ?13 in input order.
void bind_case_input(Stmt& stmt, const CaseInput& in) {
  // ?1 and ?14 are left to the caller: the new id and its timestamp in insert_case, the case id
  // and the update time in case_update.
  stmt.bind(2, in.title).bind(3, in.case_number).bind(4, in.cause).bind(5, in.stage).bind(6, in.representation);
  stmt.bind(7, in.client_name).bind(8, in.opponent_name).bind(9, in.court).bind(10, in.lawyer);
  stmt.bind(11, in.amount_cents).bind(12, in.commissioned_on).bind(13, in.summary);
}

Status insert_named_party(Db& db, const std::string& case_id, const std::string& name, const char* role,
                          const std::string& now) {
  // Names are already trimmed by validate_case_input, so a blank name adds no party row.
  if (name.empty()) return {};
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, "INSERT INTO case_parties (id, case_id, name, role, phone, "
                                                     "organization, note, created_at, updated_at) "
                                                     "VALUES (?1, ?2, ?3, ?4, '', '', '', ?5, ?5)"));
  // ?5 fills both created_at and updated_at, so the party row and the case share one instant.
  stmt.bind(1, new_record_id()).bind(2, case_id).bind(3, name).bind(4, role).bind(5, now);
  return stmt.run();
}

}  // namespace

Result<CaseDetail> insert_case(Db& db, CaseInput input) {
  // Validation runs before the transaction opens, so invalid input touches no table.
  KEVA_ASSIGN_OR_RETURN(CaseInput in, validate_case_input(std::move(input)));
  const std::string id = new_record_id();
  const std::string now = now_timestamp();
  {
    // The transaction lives in this block: any KEVA_TRY failure returns before the commit, and the
    // detail is reloaded only after the block has closed.
    KEVA_ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(db));
    KEVA_ASSIGN_OR_RETURN(
        Stmt stmt, Stmt::prepare(db, "INSERT INTO cases (id, title, case_number, cause, stage, representation, "
                                     "client_name, opponent_name, court, lawyer, amount_cents, commissioned_on, "
                                     "summary, status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                     "?8, ?9, ?10, ?11, ?12, ?13, 'active', ?14, ?14)"));
    stmt.bind(1, id).bind(14, now);
    bind_case_input(stmt, in);
    KEVA_TRY(stmt.run());
    // The party rows reuse the case's id and timestamp and are written inside the same transaction
    // as the case.
    KEVA_TRY(insert_named_party(db, id, in.client_name, "client", now));
    KEVA_TRY(insert_named_party(db, id, in.opponent_name, "opponent", now));
    KEVA_TRY(tx.commit());
  }
  return load_case_detail(db, id);
}

Result<CaseDetail> set_case_status(Db& db, const std::string& case_id, const char* status) {
  // The SET does not test the current status, so the same status may be written again with a new
  // update time.
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, "UPDATE cases SET status = ?3, updated_at = ?2 WHERE id = ?1"));
  stmt.bind(1, case_id).bind(2, now_timestamp()).bind(3, status);
  KEVA_TRY(stmt.run());
  // No changed row means no case has this id.
  if (db.changes() == 0) return AppError::not_found(kCaseEntity, case_id);
  return load_case_detail(db, case_id);
}

Result<CaseDetail> archive_case(Db& db, const std::string& case_id) { return set_case_status(db, case_id, "archived"); }

Result<JsonText> case_list(AppState& state, const CaseFilter& filter) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(std::vector<CaseListItem> items, query_case_list(db, filter));
  // Serializes every item with write_case_list_item_json.
  return list_text(items, write_case_list_item_json);
}

Result<JsonText> case_get(AppState& state, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  return detail_reply(load_case_detail(db, case_id));
}

Result<JsonText> case_create(AppState& state, CaseInput input) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  return detail_reply(insert_case(db, std::move(input)));
}

Result<JsonText> case_update(AppState& state, const std::string& case_id, CaseInput input) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  // Only the error of get_case is kept; the record it reads is discarded.
  KEVA_TRY(get_case(db, case_id));
  KEVA_ASSIGN_OR_RETURN(CaseInput in, validate_case_input(std::move(input)));
  KEVA_ASSIGN_OR_RETURN(
      Stmt stmt, Stmt::prepare(db, "UPDATE cases SET title = ?2, case_number = ?3, cause = ?4, stage = ?5, "
                                   "representation = ?6, client_name = ?7, opponent_name = ?8, court = ?9, lawyer = "
                                   "?10, amount_cents = ?11, commissioned_on = ?12, summary = ?13, updated_at = ?14 "
                                   "WHERE id = ?1"));
  stmt.bind(1, case_id).bind(14, now_timestamp());
  bind_case_input(stmt, in);
  KEVA_TRY(stmt.run());
  // The id is checked again after the write, from the update's own change count.
  if (db.changes() == 0) return AppError::not_found(kCaseEntity, case_id);
  return detail_reply(load_case_detail(db, case_id));
}

Result<JsonText> case_archive(AppState& state, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  return detail_reply(archive_case(db, case_id));
}

// Both commands reach set_case_status: restore passes "active" directly, as archive_case passes
// "archived".
Result<JsonText> case_restore(AppState& state, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  return detail_reply(set_case_status(db, case_id, "active"));
}

}  // namespace keva
