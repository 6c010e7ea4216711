/*
 * Gathers and writes the data behind a report preview. select_report_data validates the kind and
 * the time range, then loads the case with its parties, the confirmed events in range, the
 * confirmed work records created in range, and the case's tasks. The writers then read that
 * ReportData together with the options: items, source references, and counts of what was left out.
 * The data is collected whatever the options say, and the options decide only what the writers
 * include or count as excluded.
 */
#include "deliverables/report_inputs.h"

#include "ledger/task_list.h"
#include "util/time.h"
#include "util/validate.h"

namespace keva {

// Every field has a default, so an empty options record means: nothing internal, no contacts, no
// attachments, an empty stage, and no event types.
const RecordSpec kReportOptionsSpec{"ReportOptions",
                                    {
                                        {"includeInternal", FieldKind::Bool, Json(false)},
                                        {"includeContacts", FieldKind::Bool, Json(false)},
                                        {"includeAttachments", FieldKind::Bool, Json(false)},
                                        {"stage", FieldKind::Text, Json("")},
                                        {"eventTypes", FieldKind::TextList, Json::array()},
                                    }};

const RecordSpec kReportPreviewInputSpec{"ReportPreviewInput",
                                         {
                                             {"caseId", FieldKind::Text},
                                             {"kind", FieldKind::Text},
                                             {"from", FieldKind::Text},
                                             {"to", FieldKind::Text},
                                             {"options", FieldKind::Record, std::nullopt, &kReportOptionsSpec},
                                         }};

// Relies on the record and its nested options having been read against these specs, so that every
// key used here is present with its kind.
ReportPreviewInput report_preview_input_from_record(const Json& record) {
  ReportPreviewInput input;
  input.case_id = record.at("caseId").get<std::string>();
  input.kind = record.at("kind").get<std::string>();
  input.from = record.at("from").get<std::string>();
  input.to = record.at("to").get<std::string>();
  const Json& options = record.at("options");
  input.options.include_internal = options.at("includeInternal").get<bool>();
  input.options.include_contacts = options.at("includeContacts").get<bool>();
  input.options.include_attachments = options.at("includeAttachments").get<bool>();
  input.options.stage = options.at("stage").get<std::string>();
  input.options.event_types = options.at("eventTypes").get<std::vector<std::string>>();
  return input;
}

Status require_report_kind(std::string_view kind) {
  return require_one_of(kReportKindLabel, kind, {kWorkLog, kClientReport, kReviewSummary});
}

// Any kind other than the first two gets the third label. Callers validate the kind first.
std::string_view report_kind_label(std::string_view kind) {
  if (kind == kWorkLog) return "办案日志";
  if (kind == kClientReport) return "客户汇报";
  return "复盘总结";
}

namespace {

// Whether the stored time parses and lies within [start, end].
bool within(const std::string& stored, const Instant& start, const Instant& end) {
  Result<Instant> at = parse_timestamp(stored);
  // The bounds are inclusive, so a time equal to the end counts. A stored time that does not parse
  // counts as outside.
  return at.ok() && start <= *at && *at <= end;
}

}  // namespace

Result<ReportData> select_report_data(Db& db, const ReportPreviewInput& input) {
  KEVA_TRY(require_report_kind(input.kind));
  KEVA_ASSIGN_OR_RETURN(const Instant start, parse_timestamp(input.from));
  KEVA_ASSIGN_OR_RETURN(const Instant end, parse_timestamp(input.to));
  // Equal start and end are allowed and select a single instant.
  if (start > end) return validation_error("开始时间不能晚于结束时间");

  ReportData data;
  KEVA_ASSIGN_OR_RETURN(Case case_record, get_case(db, input.case_id));
  KEVA_ASSIGN_OR_RETURN(CaseDetail detail, load_case_parties_and_counts(db, std::move(case_record)));
  data.case_record = std::move(detail.record);
  data.contacts = std::move(detail.parties);

  EventFilter events;
  events.case_id = input.case_id;
  events.from = input.from;
  events.to = input.to;
  events.event_types = input.options.event_types;
  // The query gets the range as the texts sent, while confirmed status is filtered here in memory.
  KEVA_ASSIGN_OR_RETURN(std::vector<CaseEvent> all_events, query_event_list(db, events));
  for (CaseEvent& e : all_events)
    if (e.status == "confirmed") data.events.push_back(std::move(e));

  KEVA_ASSIGN_OR_RETURN(std::vector<WorkRecord> records, query_work_records(db, input.case_id));
  for (WorkRecord& r : records) {
    // Work records are filtered in memory by parsed creation time. Internal ones are counted and
    // still kept, so write_source_refs can decide on them.
    if (r.status != "confirmed" || !within(r.created_at, start, end)) continue;
    if (r.visibility == "internal") ++data.internal_note_count;
    data.work_records.push_back(std::move(r));
  }

  TaskFilter tasks;
  tasks.case_id = input.case_id;
  KEVA_ASSIGN_OR_RETURN(std::vector<Task> all_tasks, query_task_list(db, tasks));
  // A task can land in both lists. Cancelled tasks never count for the period, and open tasks are
  // listed whatever their due time.
  for (const Task& t : all_tasks) {
    if (t.status != "cancelled" && within(t.due_at, start, end)) data.period_tasks.push_back(t);
    if (t.status == "open") data.open_tasks.push_back(t);
  }

  // Names come only from the confirmed events kept above. They are collected for the
  // excluded-attachment count even when attachments are left out.
  for (const CaseEvent& e : data.events)
    for (const EventMaterialRef& m : e.materials) data.attachment_names.push_back(m.original_name);
  return data;
}

void write_report_items(JsonWriter& w, const ReportData& data, const ReportOptions& options) {
  w.begin_array();
  for (const CaseEvent& e : data.events) {
    w.begin_object();
    w.field("eventId", e.id).field("occurredAt", e.occurred_at).field("eventType", e.event_type);
    w.field("title", e.title).field("summary", e.summary).field("backfilled", e.backfilled);
    w.key("materials").begin_array();
    // The materials array is always written, and it stays empty when attachments are excluded.
    if (options.include_attachments)
      for (const EventMaterialRef& m : e.materials) w.value(m.original_name);
    w.end_array();
    w.end_object();
  }
  w.end_array();
}

void write_source_refs(JsonWriter& w, const ReportData& data, const ReportOptions& options) {
  // The version field carries a different thing for each kind: an event's updated_at, "v" plus the
  // work record's version, or a material's status.
  auto ref = [&](const char* kind, const std::string& id, const std::string& title, const std::string& version) {
    w.begin_object().field("kind", kind).field("id", id).field("title", title).field("version", version).end_object();
  };
  w.begin_array();
  for (const CaseEvent& e : data.events) ref("event", e.id, e.title, e.updated_at);
  for (const WorkRecord& r : data.work_records)
    if (r.visibility != "internal" || options.include_internal)
      ref("work_record", r.id, r.title, "v" + std::to_string(r.version));
  if (options.include_attachments)
    for (const CaseEvent& e : data.events)
      for (const EventMaterialRef& m : e.materials) ref("material", m.id, m.original_name, m.status);
  w.end_array();
}

void write_excluded_counts(JsonWriter& w, const ReportData& data, const ReportOptions& options) {
  w.begin_object();
  // Each count reports only what the options exclude, so it is 0 whenever that kind is included.
  // For example, 3 internal records with includeInternal false gives 3.
  w.field("internalNoteCount", options.include_internal ? int64_t{0} : data.internal_note_count);
  w.field("contactCount", options.include_contacts ? int64_t{0} : int64_t(data.contacts.size()));
  w.field("attachmentCount", options.include_attachments ? int64_t{0} : int64_t(data.attachment_names.size()));
  w.end_object();
}

}  // namespace keva
