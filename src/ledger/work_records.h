// The lawyer's work records: saved in rising versions through one command, listed per case, and
// read by the report generator through query_work_records. No record is ever deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_state.h"
#include "args.h"
#include "error.h"
#include "sqlite.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace keva {

inline constexpr const char* kWorkRecordEntity = "律师工作记录";

// One row of `work_records`. `confirmed_at` equals `updated_at` when the record is confirmed.
struct WorkRecord {
  std::string id;
  std::string case_id;
  std::optional<std::string> event_id;
  std::string title;
  std::string body;
  std::string visibility;  // internal | client
  std::string status;      // draft | confirmed
  int64_t version = 1;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> confirmed_at;
};

// The argument `input` of work_record_save. Absent, null or empty `id`: a new record; absent,
// null or empty `event_id`: no event link.
struct WorkRecordInput {
  std::optional<std::string> id;
  std::string case_id;
  std::optional<std::string> event_id;
  std::string title;
  std::string body;
  std::string visibility = "internal";
  std::string status = "confirmed";
};

// Reader descriptor of WorkRecordInput: caseId, title and body required; visibility and status
// have defaults and refuse null; id and eventId take null.
extern const RecordSpec kWorkRecordInputSpec;

// The typed input from a record read with kWorkRecordInputSpec.
WorkRecordInput work_record_input_from_json(const Json& record);

// The record as a JSON object with its eleven keys in record order (absent values as null).
void write_work_record_json(JsonWriter& w, const WorkRecord& record);

// Reads a row of the work record columns, in record order.
WorkRecord read_work_record_row(const Stmt& row);

// The statement of query_work_records: one case's records through the case index, ?1 the case id.
extern const std::string kWorkRecordListSql;

// The record `id`; NotFound 律师工作记录 with the id as given; Db on failure.
Result<WorkRecord> get_work_record(Db& db, const std::string& id);

// Every record of the case, drafts and internal ones included, most recently updated first. The
// case is not looked up: an unknown case gives an empty list. Db on failure.
Result<std::vector<WorkRecord>> query_work_records(Db& db, const std::string& case_id);

// Inserts (version 1) or updates (version + 1) the record and returns it as stored. Checks, the
// first failure returned: the case exists and is active (NotFound 案件 / Conflict); visibility
// ("记录可见范围不在允许范围内：…") and status ("记录状态…"), both raw; title not blank ("记录标题不能为空");
// a linked event exists (NotFound 办案事件) and is of the case ("关联事件不属于当前案卷"); on update
// the record exists (NotFound 律师工作记录) and stays in its case ("不能把工作记录移动到其他案卷").
// Title and body are stored trimmed; `confirmedAt` is the save time when confirmed, else null.
Result<WorkRecord> save_work_record(Db& db, WorkRecordInput input);

// query_work_records as a JSON array, on a connection of its own.
Result<JsonText> work_record_list(AppState& state, const std::string& case_id);

// save_work_record on a connection of its own; the saved record as JSON.
Result<JsonText> work_record_save(AppState& state, WorkRecordInput input);

}  // namespace keva
