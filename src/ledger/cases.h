// Cases: the root record of the ledger. The case record and its two enriched forms (a row of the
// case list, a case with its parties and counts), the case list query, and the case commands.
// Cases are never deleted: archiving ends a case's working life and restoring undoes it.
//
// Every operation takes an open workspace connection that its caller owns, and uses case ids
// exactly as passed (never trimmed).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_state.h"
#include "args.h"
#include "error.h"
#include "ledger/case_guard.h"
#include "ledger/parties.h"
#include "sqlite.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace keva {

// One row of `cases`. Only `amount_cents` may be absent.
struct Case {
  std::string id;
  std::string title;
  std::string case_number;
  std::string cause;
  std::string stage;  // free Chinese text, "咨询" when written without one
  std::string representation;
  std::string client_name;
  std::string opponent_name;
  std::string court;
  std::string lawyer;
  std::optional<int64_t> amount_cents;
  std::string commissioned_on;  // empty or YYYY-MM-DD
  std::string summary;
  std::string status;  // active or archived
  std::string created_at;
  std::string updated_at;
};

// The sixteen case columns in record order, for tables aliased `c`.
inline constexpr const char* kCaseColumns =
    "c.id, c.title, c.case_number, c.cause, c.stage, c.representation, c.client_name, c.opponent_name, c.court, "
    "c.lawyer, c.amount_cents, c.commissioned_on, c.summary, c.status, c.created_at, c.updated_at";

// What the case list and the case detail tell about a case's records: archived materials only,
// open tasks only, and the earliest due time among the open tasks (past ones included).
struct CaseCounts {
  int64_t event_count = 0;
  int64_t material_count = 0;
  int64_t open_task_count = 0;
  std::optional<std::string> next_due_at;
};

// One row of the case list.
struct CaseListItem {
  Case record;
  int64_t party_count = 0;
  CaseCounts counts;
};

// One case with its parties (client, opponent, contact, then the rest; each group oldest first).
struct CaseDetail {
  Case record;
  std::vector<Party> parties;
  CaseCounts counts;
};

// The case list filter; `stage` and `query` are trimmed by the query.
struct CaseFilter {
  std::string query;
  std::string stage;
  bool include_archived = false;
};
extern const RecordSpec kCaseFilterSpec;
CaseFilter case_filter_from_record(const Json& record);

// The input of case creation and update: every member but the title may be left off and then
// takes its empty value (absent amount: none).
struct CaseInput {
  std::string title;
  std::string case_number;
  std::string cause;
  std::string stage;
  std::string representation;
  std::string client_name;
  std::string opponent_name;
  std::string court;
  std::string lawyer;
  std::optional<int64_t> amount_cents;
  std::string commissioned_on;
  std::string summary;
};
extern const RecordSpec kCaseInputSpec;
CaseInput case_input_from_record(const Json& record);

// Reads a row whose first sixteen columns are kCaseColumns. Db for a damaged row.
Result<Case> read_case_row(const Stmt& stmt);
// read_case_row, then the party, event, material and open-task counts and the next due time.
Result<CaseListItem> read_case_list_row(const Stmt& stmt);

// Writes the sixteen case members into `out`, keys in record order (amountCents null when none).
void write_case_fields(JsonWriter& w, const Case& record);
// The case members, then partyCount, eventCount, materialCount, openTaskCount, nextDueAt.
void write_case_list_item_json(JsonWriter& w, const CaseListItem& item);
// The case members, then parties, eventCount, materialCount, openTaskCount, nextDueAt.
void write_case_detail_json(JsonWriter& w, const CaseDetail& detail);

// The case with this id. NotFound 案件 with the id as given; Db.
Result<Case> get_case(Db& db, const std::string& case_id);

// The case completed with its parties and counts. Db.
Result<CaseDetail> load_case_parties_and_counts(Db& db, Case record);

// The cases of the filter, most recently updated first: archived ones only when asked; with a
// stage, exactly that stage; with a query, those whose title, case number, client, opponent or
// cause holds it as a substring (\ % _ match only themselves; ASCII letters without regard to
// case). The whole list or the first error (Db), never part of it.
Result<std::vector<CaseListItem>> query_case_list(Db& db, const CaseFilter& filter);

// The case list statement for a filter: only the conditions that apply, so that the planner keeps
// to the schema's indexes; the rows come unordered (query_case_list orders them). Exposed for
// checking its query plan.
std::string case_list_sql(const CaseFilter& filter);

// Trims every text; Validation in this order: "案件名称不能为空", "标的额不能为负数",
// "委托日期格式应为 YYYY-MM-DD". An empty stage becomes "咨询".
Result<CaseInput> validate_case_input(CaseInput input);

// Validates, then creates the active case with a client and an opponent party row for the names
// that are not empty, all in one transaction (nothing stays on failure). Returns the new case's
// detail. Validation, Db.
Result<CaseDetail> insert_case(Db& db, CaseInput input);

// Sets the case's status (active or archived) and update time, whatever it was, and returns its
// detail. NotFound 案件, Db.
Result<CaseDetail> set_case_status(Db& db, const std::string& case_id, const char* status);
// set_case_status(db, case_id, "archived").
Result<CaseDetail> archive_case(Db& db, const std::string& case_id);

// The commands. Each opens its own workspace connection and replies the case list (an array)
// or one case detail.
Result<JsonText> case_list(AppState& state, const CaseFilter& filter);
// NotFound 案件 when no case has the id.
Result<JsonText> case_get(AppState& state, const std::string& case_id);
// insert_case.
Result<JsonText> case_create(AppState& state, CaseInput input);
// NotFound 案件 (checked before the input), then the validation of validate_case_input. Replaces
// all twelve members (left-off ones by their empty values), archived cases too; parties untouched.
Result<JsonText> case_update(AppState& state, const std::string& case_id, CaseInput input);
// set_case_status to archived, respectively active.
Result<JsonText> case_archive(AppState& state, const std::string& case_id);
Result<JsonText> case_restore(AppState& state, const std::string& case_id);

}  // namespace keva
