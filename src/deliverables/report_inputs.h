// What a report is made of: the generation input (case, kind, period, redaction options), the
// checks on it, and the selection of the ledger data a report may show, with the three by-products
// every kind reports alike (one item per event, the source references, the excluded counts).
//
// Selecting only reads, through the ledger's own queries, on a connection the caller owns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "error.h"
#include "ledger/cases.h"
#include "ledger/events.h"
#include "ledger/parties.h"
#include "ledger/tasks.h"
#include "ledger/work_records.h"
#include "sqlite.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace keva {

// Label of the report kind in messages; also the store's.
inline constexpr std::string_view kReportKindLabel = "输出物类型";

// The report kinds' codes, in their listed order.
inline constexpr const char* kWorkLog = "work_log";
inline constexpr const char* kClientReport = "client_report";
inline constexpr const char* kReviewSummary = "review_summary";

// Validation "输出物类型不在允许范围内：{kind}" unless `kind` is one of the three codes exactly.
Status require_report_kind(std::string_view kind);

// 办案日志, 客户汇报 or 复盘总结 for a valid kind code.
std::string_view report_kind_label(std::string_view kind);

// The redaction options; every member has its default when left off.
struct ReportOptions {
  bool include_internal = false;     // work records whose visibility is internal
  bool include_contacts = false;     // the case's parties with their phone numbers
  bool include_attachments = false;  // the names of the events' materials
  std::string stage;                 // shown as the header's stage when not blank
  std::vector<std::string> event_types;  // empty: every type
};
// Reader descriptor: the three flags, stage and eventTypes (also the array order); null refused.
extern const RecordSpec kReportOptionsSpec;

// The argument `input` of report_preview. Texts are used as sent.
struct ReportPreviewInput {
  std::string case_id;
  std::string kind;
  std::string from;
  std::string to;
  ReportOptions options;
};
// Reader descriptor: caseId, kind, from, to required; options may be left off but not null.
extern const RecordSpec kReportPreviewInputSpec;
ReportPreviewInput report_preview_input_from_record(const Json& record);

// The ledger data of one report, as selected for its period.
struct ReportData {
  Case case_record;
  std::vector<Party> contacts;          // every party of the case, in the case's party order
  std::vector<CaseEvent> events;        // confirmed events of the period, latest first
  std::vector<WorkRecord> work_records; // confirmed records created in the period, latest update first
  std::vector<Task> period_tasks;       // not cancelled, due in the period; by due time
  std::vector<Task> open_tasks;         // open, whatever their due time; by due time
  int64_t internal_note_count = 0;      // internal records among work_records
  std::vector<std::string> attachment_names;  // of every period event's materials, in order
};

// Checks the input, then reads the ledger, in this order, returning the first failure: the kind
// (Validation, label 输出物类型); `from`, then `to` (Validation "时间格式不正确：{text}"); start after
// end (Validation "开始时间不能晚于结束时间"); the case (NotFound 案件; archived cases accepted); then
// its parties, events, work records and tasks (Db). Events are bounded by the two texts as sent,
// compared with the stored times as texts; records and tasks by instant, both bounds included.
Result<ReportData> select_report_data(Db& db, const ReportPreviewInput& input);

// The by-products, each written as its JSON array or object into `w`, keys in record order.
// One item per period event (materials only with includeAttachments).
void write_report_items(JsonWriter& w, const ReportData& data, const ReportOptions& options);
// Events, then the shown work records, then (with includeAttachments) every event's materials.
void write_source_refs(JsonWriter& w, const ReportData& data, const ReportOptions& options);
// internalNoteCount, contactCount, attachmentCount: what the options kept out (0 when included).
void write_excluded_counts(JsonWriter& w, const ReportData& data, const ReportOptions& options);

}  // namespace keva
