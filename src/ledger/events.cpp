/*
 * Creates, updates, reads and lists case events in the case_events table, and attaches the
 * materials linked to each event. Record specs turn incoming JSON into EventInput and EventFilter.
 * Creation and update both run check_event_fields; creation writes through insert_event, update
 * through its own UPDATE, and each then rereads the stored row with get_event. The backfill flag
 * comes from is_backfilled, applied to the occurrence time and the first recording time, so an
 * update recomputes it against the stored created_at and not the current time. Listing builds SQL
 * from only the filter conditions that apply, binds them by name, and fills materials with a
 * second statement over the same conditions.
 */
#include "ledger/events.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "ledger/list_sql.h"
#include "ledger/record_fields.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/validate.h"
#include "workspace_db.h"

namespace keva {

// Summary and participants default to empty text when not sent; source is optional text.
const RecordSpec kEventInputSpec{"EventInput",
                                 {{"caseId", FieldKind::Text},
                                  {"eventType", FieldKind::Text},
                                  {"title", FieldKind::Text},
                                  {"summary", FieldKind::Text, Json("")},
                                  {"occurredAt", FieldKind::Text},
                                  {"participants", FieldKind::Text, Json("")},
                                  {"source", FieldKind::OptText}}};

// Event types default to an empty list and the query to empty text, which event_conditions treats
// as no restriction.
const RecordSpec kEventFilterSpec{"EventFilter",
                                  {{"caseId", FieldKind::OptText},
                                   {"eventTypes", FieldKind::TextList, Json::array()},
                                   {"from", FieldKind::OptText},
                                   {"to", FieldKind::OptText},
                                   {"query", FieldKind::Text, Json("")}}};

// Source goes through opt_text_field, so an unset value stays unset; create_event later maps an
// unset or empty source to manual.
EventInput event_input_from_record(const Json& r) {
  return {r["caseId"].get<std::string>(),     r["eventType"].get<std::string>(),
          r["title"].get<std::string>(),      r["summary"].get<std::string>(),
          r["occurredAt"].get<std::string>(), r["participants"].get<std::string>(),
          opt_text_field(r["source"])};
}

EventFilter event_filter_from_record(const Json& r) {
  return {opt_text_field(r["caseId"]), r["eventTypes"].get<std::vector<std::string>>(), opt_text_field(r["from"]),
          opt_text_field(r["to"]), r["query"].get<std::string>()};
}

namespace {

// Fifteen minutes in seconds: on the same day, a record made 14 minutes after the occurrence is on
// time and one made 16 minutes after is backfilled.
constexpr int64_t kOnTimeSeconds = 900;

// The type, title and occurrence checks that creation and update share, in their order.
struct CheckedFields {
  std::string title;       // trimmed
  Instant occurred;        // as parsed
  std::string occurred_at; // in the stored form
};

// Runs the checks in a fixed order (type code, non-empty title, timestamp parsing, future bound)
// and returns the first failure without running later checks. occurred_at is re-rendered from the
// parsed instant, so every accepted spelling is stored in one form, which keeps text comparisons
// and ORDER BY on occurred_at consistent.
Result<CheckedFields> check_event_fields(const EventInput& in) {
  KEVA_TRY(require_one_of("事项类型", in.event_type,
                          {"phone", "meeting", "wechat", "material", "document", "hearing", "other"}));
  KEVA_ASSIGN_OR_RETURN(std::string title, require_non_empty("一句话记录", in.title));
  KEVA_ASSIGN_OR_RETURN(Instant occurred, parse_timestamp(in.occurred_at));
  KEVA_TRY(ensure_not_in_future(occurred));
  return CheckedFields{std::move(title), occurred, format_timestamp(occurred)};
}

// Reads the materials of one event with a statement prepared from kEventMaterialsSql.
Result<std::vector<EventMaterialRef>> read_event_materials(Stmt& stmt, const std::string& event_id) {
  // Resetting lets the same prepared statement be bound and stepped again for another event.
  stmt.reset();
  stmt.bind(1, event_id);
  return collect_rows(stmt, [](const Stmt& s) -> Result<EventMaterialRef> {
    // Each row must be three texts: id, original name and status, as kEventMaterialsSql selects
    // them.
    KEVA_TRY(s.check_shape("TTT"));
    return EventMaterialRef{s.text(0), s.text(1), s.text(2)};
  });
}

}  // namespace

// Eleven text columns, then the integer backfilled column, in kEventColumns order; any nonzero
// integer reads as true, and materials start empty for the caller to fill.
Result<CaseEvent> read_event_row(const Stmt& s) {
  KEVA_TRY(s.check_shape("TTTTTTTTTTTI"));
  return CaseEvent{s.text(0), s.text(1), s.text(2),  s.text(3),  s.text(4),       s.text(5), s.text(6),
                   s.text(7), s.text(8), s.text(9), s.text(10), s.int64(11) != 0, {}};
}

// Two tests: the 900 s window first, then the UTC+08:00 calendar day. Occurred 23:55 and recorded
// 00:05 the next day is only 600 s later but on another day, so it is backfilled. Occurred 10:00
// and recorded 10:10 the same day is on time, as is a record at 09:50 for a 10:00 occurrence.
bool is_backfilled(const Instant& occurred, const Instant& recorded) {
  if (recorded > add_seconds(occurred, kOnTimeSeconds)) return true;
  return format_date_utc8(occurred) != format_date_utc8(recorded);
}

Result<std::string> insert_event(Db& db, const std::string& case_id, const std::string& event_type,
                                 const std::string& title, const std::string& summary, const std::string& occurred_at,
                                 const std::string& participants, const std::string& source, const std::string& now) {
  // Both times are parsed only to compute the flag; a parse failure returns before any id is made
  // or row written.
  KEVA_ASSIGN_OR_RETURN(Instant occurred, parse_timestamp(occurred_at));
  KEVA_ASSIGN_OR_RETURN(Instant recorded, parse_timestamp(now));
  const std::string id = new_record_id();
  // ?7 fills both created_at and updated_at, so a new event starts with equal times; status is the
  // literal confirmed.
  KEVA_ASSIGN_OR_RETURN(
      Stmt stmt, Stmt::prepare(db, "INSERT INTO case_events (id, case_id, event_type, title, summary, occurred_at, "
                                   "created_at, updated_at, participants, status, source, backfilled) VALUES (?1, ?2, "
                                   "?3, ?4, ?5, ?6, ?7, ?7, ?8, 'confirmed', ?9, ?10)"));
  stmt.bind(1, id).bind(2, case_id).bind(3, event_type).bind(4, title).bind(5, summary).bind(6, occurred_at);
  stmt.bind(7, now).bind(8, participants).bind(9, source).bind(10, is_backfilled(occurred, recorded) ? 1 : 0);
  KEVA_TRY(stmt.run());
  return id;
}

Result<CaseEvent> create_event(Db& db, EventInput in) {
  // The active-case check runs before the field checks, so an inactive case is reported even when
  // the fields are also bad.
  KEVA_TRY(require_active_case(db, in.case_id));
  KEVA_ASSIGN_OR_RETURN(CheckedFields fields, check_event_fields(in));
  // An unset source and an empty one both become manual; any other value must be one of the five
  // codes, compared without trimming.
  std::string source = in.source.value_or("");
  if (source.empty()) {
    source = "manual";
  } else {
    KEVA_TRY(require_one_of("事件来源", source,
                            {"manual", "material_archive", "meeting_confirmed", "ai_confirmed", "imported"}));
  }
  // One timestamp serves as created_at and as the recording time behind the backfill flag.
  const std::string now = now_timestamp();
  KEVA_ASSIGN_OR_RETURN(std::string id, insert_event(db, in.case_id, in.event_type, fields.title, trim(in.summary),
                                                     fields.occurred_at, trim(in.participants), source, now));
  // Rereading returns the row as stored, with its generated id, times, status and materials.
  return get_event(db, id);
}

Result<CaseEvent> get_event(Db& db, const std::string& event_id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt,
                        Stmt::prepare(db, fmt::format("SELECT {} FROM case_events WHERE id = ?1", kEventColumns)));
  stmt.bind(1, event_id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  // NotFound carries the id exactly as given.
  if (!found) return AppError::not_found(kEventEntity, event_id);
  KEVA_ASSIGN_OR_RETURN(CaseEvent event, read_event_row(stmt));
  // Materials come from a separate statement, after the event row has been read.
  KEVA_ASSIGN_OR_RETURN(event.materials, load_event_materials(db, event_id));
  return event;
}

Result<std::vector<EventMaterialRef>> load_event_materials(Db& db, const std::string& event_id) {
  // A fresh statement is prepared on each call; read_event_materials binds and steps it.
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, kEventMaterialsSql));
  return read_event_materials(stmt, event_id);
}

Result<Case> get_event_case(Db& db, const std::string& event_id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, "SELECT case_id FROM case_events WHERE id = ?1"));
  stmt.bind(1, event_id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  // An unknown event is reported here; a missing case row is left to get_case, whose result is
  // returned as is.
  if (!found) return AppError::not_found(kEventEntity, event_id);
  // Checked only after the row is found, so a null or non-text case_id becomes an error rather
  // than an empty id.
  KEVA_TRY(stmt.check_shape("T"));
  return get_case(db, stmt.text(0));
}

namespace {

// The filter's type codes without empty entries, sorted by bytes, repeats removed.
std::vector<std::string> normalised_types(const std::vector<std::string>& types) {
  std::vector<std::string> out;
  for (const std::string& t : types)
    if (!t.empty()) out.push_back(t);
  // Sorting then unique drops repeats: {"phone", "", "meeting", "phone"} becomes {"meeting",
  // "phone"}.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Absent and empty both count as not given, so an empty case id or bound adds no condition.
bool given(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

namespace {

// " WHERE ..." with the conditions of the filter that apply; every value is a bound parameter.
std::string event_conditions(const EventFilter& filter) {
  // Views of string literals; their order only shapes the SQL text, since every parameter is
  // named.
  std::vector<std::string_view> conditions;
  if (given(filter.case_id)) conditions.push_back("case_id = :case_id");
  if (given(filter.from)) conditions.push_back("occurred_at >= :from");
  if (given(filter.to)) conditions.push_back("occurred_at <= :to");
  // The query is tested after trimming, matching the trimmed value bind_event_conditions binds;
  // one :like parameter serves all three columns.
  if (!trim(filter.query).empty())
    conditions.push_back("(title LIKE :like OR summary LIKE :like OR participants LIKE :like)");
  // The type list travels as one JSON array expanded by json_each, so any number of types uses a
  // single parameter.
  if (!normalised_types(filter.event_types).empty())
    conditions.push_back("event_type IN (SELECT value FROM json_each(:types))");
  return where_clause(conditions);
}

// Binds the parameters that event_conditions wrote.
void bind_event_conditions(Stmt& stmt, const EventFilter& filter) {
  // Each test mirrors one in event_conditions, so a parameter is bound exactly when its condition
  // was written.
  if (given(filter.case_id)) stmt.bind(":case_id", *filter.case_id);
  if (given(filter.from)) stmt.bind(":from", *filter.from);
  if (given(filter.to)) stmt.bind(":to", *filter.to);
  // The query's own % and _ act as wildcards here, unlike the case search.
  if (const std::string query = trim(filter.query); !query.empty()) stmt.bind(":like", "%" + query + "%");
  // The JSON array holds the normalised types: sorted, no repeats, no empty codes.
  if (const std::vector<std::string> types = normalised_types(filter.event_types); !types.empty())
    stmt.bind(":types", to_json_text(Json(types)));
}

}  // namespace

// Latest occurrence first; events with equal occurred_at fall back to the latest created_at.
std::string event_list_sql(const EventFilter& filter) {
  return fmt::format("SELECT {} FROM case_events{} ORDER BY occurred_at DESC, created_at DESC", kEventColumns,
                     event_conditions(filter));
}

std::string event_list_materials_sql(const EventFilter& filter) {
  // The same conditions sit in a subquery, so the same named parameters select the listed events'
  // materials. INDEXED BY forces the event index as in kEventMaterialsSql, and rowid orders
  // materials with equal archive times.
  return "SELECT m.event_id, m.id, m.original_name, m.status FROM materials m INDEXED BY idx_materials_event "
         "WHERE m.event_id IN (SELECT id FROM case_events" +
         event_conditions(filter) + ") ORDER BY m.archived_at, m.rowid";
}

// Two statements over the same filter, the events and then the materials of every matching event,
// are joined here in memory instead of running one query per event.
Result<std::vector<CaseEvent>> query_event_list(Db& db, const EventFilter& filter) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, event_list_sql(filter)));
  bind_event_conditions(stmt, filter);
  KEVA_ASSIGN_OR_RETURN(std::vector<CaseEvent> events, collect_rows(stmt, read_event_row));
  // No events means no materials to read, so the second statement is skipped.
  if (events.empty()) return events;

  // The materials of all listed events in one statement, dealt out to their events in archive order.
  std::unordered_map<std::string_view, CaseEvent*> by_id;
  // Keys are views into each event's id and values point into the vector, so events must not grow
  // or be reordered until the loop below ends.
  by_id.reserve(events.size());
  for (CaseEvent& event : events) by_id.emplace(event.id, &event);
  KEVA_ASSIGN_OR_RETURN(Stmt materials, Stmt::prepare(db, event_list_materials_sql(filter)));
  bind_event_conditions(materials, filter);
  for (;;) {
    // A step error abandons the whole list, so no partly filled result is returned.
    KEVA_ASSIGN_OR_RETURN(bool row, materials.step());
    if (!row) break;
    // Four texts: event id, then material id, original name and status.
    KEVA_TRY(materials.check_shape("TTTT"));
    // An event written after the list was read is not in it; its materials are not either.
    const auto found = by_id.find(materials.text_view(0));
    // The row's view is used only for this lookup before the next step; rows arrive in archive
    // order, so each event's materials stay in that order.
    if (found != by_id.end())
      found->second->materials.push_back({materials.text(1), materials.text(2), materials.text(3)});
  }
  return events;
}

// Keys follow CaseEvent's member order, and materials become an array of id, originalName and
// status objects in their stored order.
void write_event_json(JsonWriter& w, const CaseEvent& e) {
  w.begin_object();
  w.field("id", e.id);
  w.field("caseId", e.case_id);
  w.field("eventType", e.event_type);
  w.field("title", e.title);
  w.field("summary", e.summary);
  w.field("occurredAt", e.occurred_at);
  w.field("createdAt", e.created_at);
  w.field("updatedAt", e.updated_at);
  w.field("participants", e.participants);
  w.field("status", e.status);
  w.field("source", e.source);
  w.field("backfilled", e.backfilled);
  w.key("materials").begin_array();
  for (const EventMaterialRef& m : e.materials)
    w.begin_object().field("id", m.id).field("originalName", m.original_name).field("status", m.status).end_object();
  w.end_array();
  w.end_object();
}

Result<JsonText> event_list(AppState& state, const EventFilter& filter) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  // The command's own connection serves both list statements; the events are rendered as a JSON
  // array with write_event_json.
  KEVA_ASSIGN_OR_RETURN(std::vector<CaseEvent> events, query_event_list(db, filter));
  return list_text(events, write_event_json);
}

Result<JsonText> event_create(AppState& state, EventInput input) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(CaseEvent event, create_event(db, std::move(input)));
  return record_text(event, write_event_json);
}

Result<JsonText> event_update(AppState& state, const std::string& event_id, EventInput in) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(CaseEvent stored, get_event(db, event_id));
  // Compared before the active-case check, so moving an event to another case is rejected even
  // when its case is inactive.
  if (stored.case_id != in.case_id) return validation_error("不能把办案事件移动到其他案卷");
  // The stored case is checked, which after the test above equals the input's case.
  KEVA_TRY(require_active_case(db, stored.case_id));
  KEVA_ASSIGN_OR_RETURN(CheckedFields fields, check_event_fields(in));
  // The flag is recomputed against the first recording time, so editing the occurrence can set or
  // clear it, while time passing since creation does not.
  KEVA_ASSIGN_OR_RETURN(Instant recorded, parse_timestamp(stored.created_at));
  const bool backfilled = is_backfilled(fields.occurred, recorded);
  // Source, status, case_id and created_at are not in the SET list and keep their stored values.
  KEVA_ASSIGN_OR_RETURN(
      Stmt stmt, Stmt::prepare(db, "UPDATE case_events SET event_type = ?2, title = ?3, summary = ?4, occurred_at = "
                                   "?5, updated_at = ?6, participants = ?7, backfilled = ?8 WHERE id = ?1"));
  stmt.bind(1, event_id).bind(2, in.event_type).bind(3, fields.title).bind(4, trim(in.summary));
  // updated_at gets a fresh timestamp; the input's source is never bound.
  stmt.bind(5, fields.occurred_at).bind(6, now_timestamp()).bind(7, trim(in.participants)).bind(8, backfilled ? 1 : 0);
  KEVA_TRY(stmt.run());
  // Rereading makes the reply show the stored values together with the event's materials.
  KEVA_ASSIGN_OR_RETURN(CaseEvent event, get_event(db, event_id));
  return record_text(event, write_event_json);
}

}  // namespace keva
