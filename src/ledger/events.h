// Case events: dated entries in a case's running log of work, each with its backfill flag, which
// marks an entry written down late. Every writer of events (the event commands, material archiving,
// the assistant) goes through insert_event, so the flag follows one rule everywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_state.h"
#include "args.h"
#include "error.h"
#include "ledger/cases.h"
#include "sqlite.h"
#include "util/json.h"
#include "util/json_writer.h"
#include "util/time.h"

namespace keva {

inline constexpr const char* kEventEntity = "办案事件";

// A material attached to an event.
struct EventMaterialRef {
  std::string id;
  std::string original_name;
  std::string status;  // archived or missing
};

// One row of case_events with its attached materials (earliest archive time first).
struct CaseEvent {
  std::string id;
  std::string case_id;
  std::string event_type;
  std::string title;
  std::string summary;
  std::string occurred_at;
  std::string created_at;
  std::string updated_at;
  std::string participants;
  std::string status;  // confirmed (draft is never written)
  std::string source;
  bool backfilled = false;
  std::vector<EventMaterialRef> materials;
};

// The twelve event columns in record order.
inline constexpr const char* kEventColumns =
    "id, case_id, event_type, title, summary, occurred_at, created_at, updated_at, participants, status, source, "
    "backfilled";

// The input of event creation and update. `source` absent, null or empty means manual.
struct EventInput {
  std::string case_id;
  std::string event_type;
  std::string title;
  std::string summary;
  std::string occurred_at;
  std::string participants;
  std::optional<std::string> source;
};
extern const RecordSpec kEventInputSpec;
EventInput event_input_from_record(const Json& record);

// The event list filter. Absent, null or empty case id and bounds mean no restriction; the bounds
// compare as texts with the stored occurrence times, both inclusive.
struct EventFilter {
  std::optional<std::string> case_id;
  std::vector<std::string> event_types;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::string query;
};
extern const RecordSpec kEventFilterSpec;
EventFilter event_filter_from_record(const Json& record);

// The backfill rule: true unless `recorded` lies at most 900 s (inclusive) after `occurred` and
// on the same UTC+08:00 calendar day. An occurrence after the recording counts as on time when
// the day is the same.
bool is_backfilled(const Instant& occurred, const Instant& recorded);

// Creates an event in the case: the case must exist (NotFound 案件) and be active (Conflict), then
// Validation in this order: "事项类型不在允许范围内：{type}", "一句话记录不能为空",
// "时间格式不正确：{occurredAt}", "实际发生时间不能晚于当前时间" (more than 300 s ahead),
// "事件来源不在允许范围内：{source}". Codes are compared exactly as sent; texts are stored
// trimmed; the occurrence in the stored timestamp form. Returns the stored event. No transaction
// of its own; a single INSERT.
Result<CaseEvent> create_event(Db& db, EventInput input);

// The one INSERT of every event writer. The caller has checked and normalised everything: both
// times in the stored timestamp form, texts trimmed, codes valid. Computes the backfill flag from
// the two times and returns the new event's id. Runs on the caller's connection, so inside the
// caller's transaction when one is open. Validation when a time does not parse; Db.
Result<std::string> insert_event(Db& db, const std::string& case_id, const std::string& event_type,
                                 const std::string& title, const std::string& summary, const std::string& occurred_at,
                                 const std::string& participants, const std::string& source, const std::string& now);

// The statement that reads one event's materials. It names the event index: when most materials
// are linked to no event, statistics gathered by ANALYZE rate that index as useless and the
// planner would scan every material once for each listed event.
inline constexpr const char* kEventMaterialsSql =
    "SELECT id, original_name, status FROM materials INDEXED BY idx_materials_event WHERE event_id = ?1 "
    "ORDER BY archived_at";

// Reads a row whose first columns are kEventColumns; the materials stay empty. Db for a damaged row.
Result<CaseEvent> read_event_row(const Stmt& stmt);

// The event with its materials. NotFound 办案事件; Db.
Result<CaseEvent> get_event(Db& db, const std::string& event_id);

// The materials attached to the event, earliest archive time first. Db.
Result<std::vector<EventMaterialRef>> load_event_materials(Db& db, const std::string& event_id);

// The case that owns the event. NotFound 办案事件 for an unknown event; Db.
Result<Case> get_event_case(Db& db, const std::string& event_id);

// The events of the filter, latest occurrence first, then latest recorded first, each with its
// materials. The query matches title, summary or participants as a substring, with % and _ acting
// as wildcards. The whole list or the first error (Db, Json), never part of it.
Result<std::vector<CaseEvent>> query_event_list(Db& db, const EventFilter& filter);

// The event list statement for a filter: only the conditions that apply, so that the planner
// keeps to the case index when a case is given. Exposed for checking its query plan.
std::string event_list_sql(const EventFilter& filter);
// The statement that reads the materials of every event event_list_sql lists, in one pass through
// the event index, earliest archive first (ties in table order). Exposed for its query plan.
std::string event_list_materials_sql(const EventFilter& filter);

// The event as its reply object, keys in record order.
void write_event_json(JsonWriter& w, const CaseEvent& event);

// The commands; each opens its own workspace connection.
// Replies the array of events of the filter.
Result<JsonText> event_list(AppState& state, const EventFilter& filter);
// create_event; replies the new event.
Result<JsonText> event_create(AppState& state, EventInput input);
// Checks in this order: the event exists (NotFound 办案事件); the input's case id is the event's
// case, byte for byte (Validation "不能把办案事件移动到其他案卷"); the case is active; the type, title
// and occurrence checks of create_event. Replaces type, title, summary, occurrence, participants
// and the backfill flag (against the event's first recording time); the source of the input is
// ignored. Replies the updated event.
Result<JsonText> event_update(AppState& state, const std::string& event_id, EventInput input);

}  // namespace keva
