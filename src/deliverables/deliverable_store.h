// Saved reports: every save inserts a new version of its case and kind, whose text, title,
// period, format, options and sources never change afterwards; only the export mark (time and
// path of the latest export) is written later. No deliverable is ever deleted by the program.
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

inline constexpr const char* kDeliverableEntity = "输出物";

// The argument `input` of report_save. Texts as sent; `options` and `sources` any JSON value
// (null when left off).
struct ReportSaveInput {
  std::string case_id;
  std::string kind;
  std::string title;
  std::string period_start;
  std::string period_end;
  std::string body;
  std::string format;  // left off: empty
  Json options;
  Json source_refs;
};
// Reader descriptor: the first six required texts; a key given twice refuses the record.
extern const RecordSpec kReportSaveInputSpec;
ReportSaveInput report_save_input_from_record(const Json& record);

// One row of `deliverables` with the current title of its case. `options_json` and
// `source_refs_json` are the stored texts.
struct Deliverable {
  std::string id;
  std::string case_id;
  std::string case_title;
  std::string kind;
  std::string title;
  std::string period_start;
  std::string period_end;
  std::string body;
  std::string format;  // markdown | docx
  std::string options_json;
  std::string source_refs_json;
  int64_t version = 1;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> exported_at;
  std::optional<std::string> export_path;
};

// The Deliverable reply object, keys in record order; options and sourceRefs are the stored
// texts read by read_outside_json (text that is not JSON or nests deeper than 128 levels: {} and []
// respectively; "null" stays null).
void write_deliverable_json(JsonWriter& w, const Deliverable& d);

// The compact text of a JSON value with the members of every object in ascending byte order of
// their keys, as options and sources are stored.
std::string sorted_json_text(const Json& value);

// The next version of the case's deliverables of this kind: 1 for the first. Db.
Result<int64_t> next_deliverable_version(Db& db, const std::string& case_id, const std::string& kind);

// The deliverable with this id (as given). NotFound 输出物; Db, also for a damaged row.
Result<Deliverable> get_deliverable(Db& db, const std::string& id);

// Every deliverable of the case (every case for the empty id; the id is not trimmed), newest
// created first. Db.
Result<std::vector<Deliverable>> query_deliverables(Db& db, const std::string& case_id);

// The list statement: only the case condition when a case is given, so that it runs through the
// case index. Exposed for checking its query plan.
std::string deliverable_list_sql(const std::string& case_id);

// Checks in this order, the first failure returned and nothing written: the case exists (NotFound
// 案件; archived cases take versions too); the kind as sent (Validation, label 输出物类型); the
// format trimmed, blank as "markdown" (label 导出格式); title and body not blank (labels 输出物标题,
// 输出物正文); periodStart, then periodEnd parse ("时间格式不正确：…"; stored as sent, not compared);
// options an object or null ("输出选项必须是对象"); sources an array or null ("来源引用必须是数组").
// Then inserts the next version with title and body trimmed and returns it as stored. Two
// overlapping saves of one case and kind can meet the unique version index: the later fails (Db).
Result<Deliverable> save_deliverable(Db& db, const ReportSaveInput& input);

// The commands, each on a connection of its own.
Result<JsonText> report_save(AppState& state, const ReportSaveInput& input);
Result<JsonText> report_list(AppState& state, const std::string& case_id);
Result<JsonText> report_get(AppState& state, const std::string& deliverable_id);

}  // namespace keva
