// Procedural stages of a case (first instance, second instance, retrial, execution): the record,
// its input, validation and the four stage commands. Every stage write stamps the case's
// `updated_at` with the stage's own time in the same transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_state.h"
#include "args.h"
#include "error.h"
#include "sqlite.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace keva {

inline constexpr const char* kStageEntity = "办案阶段";

// One row of `case_stages`. Dates are "YYYY-MM-DD" or empty.
struct CaseStage {
  std::string id;
  std::string case_id;
  std::string stage_type;
  int64_t stage_order = 0;
  std::string court_name;
  std::string judge_name;
  std::string judge_contact;
  std::string start_date;
  std::string end_date;
  std::string status;
  std::string notes;
  std::string created_at;
  std::string updated_at;
};

// The argument `input` of stage_create and stage_update (no case id: the command gives it).
struct CaseStageInput {
  std::string stage_type;
  std::optional<int64_t> stage_order;
  std::string court_name;
  std::string judge_name;
  std::string judge_contact;
  std::string start_date;
  std::string end_date;
  std::string status;  // empty: the command's default status
  std::string notes;
};

// Reader descriptor of CaseStageInput: only `stageType` is required; `stageOrder` takes null.
extern const RecordSpec kCaseStageInputSpec;

// The typed input from a record read with kCaseStageInputSpec.
CaseStageInput case_stage_input_from_json(const Json& record);

// The stage as a JSON object with its thirteen keys in record order.
void write_stage_json(JsonWriter& w, const CaseStage& stage);

// The stage `id`; NotFound 办案阶段 with the id as given; Db on failure.
Result<CaseStage> get_stage(Db& db, const std::string& id);

// The input with its texts trimmed and its status settled (empty after trimming: `default_status`).
// Validation, first failure in this order: "阶段类型不在允许范围内：{trimmed}", "阶段状态不在允许范围内：
// {status}", "阶段开始日期格式应为 YYYY-MM-DD", "阶段结束日期格式应为 YYYY-MM-DD", "阶段结束日期不能早于开始日期",
// "阶段顺序必须是正整数".
Result<CaseStageInput> validate_stage_input(CaseStageInput input, const std::string& default_status);

// The stages of the case in sequence order (position; dated before undated; start date; creation
// time); NotFound 案件 when there is no such case (archived cases are listed); Db on failure.
Result<JsonText> stage_list(AppState& state, const std::string& case_id);

// Creates a stage of an active case (position: the given one, else one past the highest) and
// returns it. NotFound 案件, Conflict for an archived case (before any field check), the
// validation errors above, Db on failure.
Result<JsonText> stage_create(AppState& state, const std::string& case_id, CaseStageInput input);

// Rewrites every field of the stage `id` (no position given: the stored one; empty status: the
// stored one) and returns it. NotFound 办案阶段, then the case's NotFound/Conflict, then validation;
// Db on failure.
Result<JsonText> stage_update(AppState& state, const std::string& id, CaseStageInput input);

// Deletes the stage `id`; nothing else is renumbered. NotFound 办案阶段, the case's Conflict when
// it is archived, Db on failure.
Status stage_delete(AppState& state, const std::string& id);

}  // namespace keva
