/*
 * Stores, validates and reads tasks in `task_deadlines`. Each command goes through
 * with_task_reply, which opens a connection, runs one change that ends by reading the task back
 * through get_task, and writes the result as JSON. All reads share kTaskSelect, whose column order
 * map_task_row follows. That select joins the case for its title and looks up the source event's
 * title with a subquery. create_task also runs on a caller's connection, and none of these writes
 * touch the case's `updated_at`.
 */
#include "ledger/tasks.h"

#include "ledger/case_guard.h"
#include "ledger/event_link.h"
#include "ledger/record_fields.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/validate.h"
#include "workspace_db.h"

namespace keva {

using enum FieldKind;

const RecordSpec kTaskInputSpec{"TaskInput",
                                {{"caseId", Text},
                                 {"kind", Text},
                                 {"title", Text},
                                 {"dueAt", Text},
                                 {"reminderAt", OptText},
                                 {"assignee", Text, Json("")},
                                 {"note", Text, Json("")},
                                 {"basis", Text, Json("")},
                                 {"sourceEventId", OptText},
                                 {"source", OptText}}};

// Columns 0 to 14 are the task row, 15 is the case title from the inner join, and 16 is the source
// event title. That title is null when no event has the id, including when source_event_id is
// null.
const char* const kTaskSelect =
    "SELECT t.id, t.case_id, t.kind, t.title, t.due_at, t.reminder_at, t.assignee, t.note, t.basis, t.status, "
    "t.source, t.source_event_id, t.created_at, t.updated_at, t.completed_at, c.title, (SELECT e.title FROM "
    "case_events e WHERE e.id = t.source_event_id) FROM task_deadlines t JOIN cases c ON c.id = t.case_id";

namespace {

// Parsing and then re-formatting stores every accepted input form in one timestamp format, which
// the list's text bounds and due-time ordering depend on.
Result<std::string> parse_as_timestamp(const std::string& text) {
  KEVA_ASSIGN_OR_RETURN(Instant instant, parse_timestamp(text));
  return format_timestamp(instant);
}

// Opens the connection, runs `change` on it and replies with the task it returns.
template <class Change>
Result<JsonText> with_task_reply(AppState& state, Change change) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(Task task, change(db));
  return record_text(task, write_task_json);
}

}  // namespace

TaskInput task_input_from_json(const Json& r) {
  return {r["caseId"].get<std::string>(),   r["kind"].get<std::string>(),
          r["title"].get<std::string>(),    r["dueAt"].get<std::string>(),
          opt_text_field(r["reminderAt"]),  r["assignee"].get<std::string>(),
          r["note"].get<std::string>(),     r["basis"].get<std::string>(),
          opt_text_field(r["sourceEventId"]), opt_text_field(r["source"])};
}

Result<ValidatedTaskInput> validate_task_input(Db& db, const TaskInput& in) {
  ValidatedTaskInput out;
  KEVA_TRY(require_one_of("待办类型", in.kind, {"todo", "deadline", "hearing", "appointment"}));
  out.kind = in.kind;
  KEVA_ASSIGN_OR_RETURN(out.title, require_non_empty("待办标题", in.title));
  KEVA_ASSIGN_OR_RETURN(out.due_at, parse_as_timestamp(in.due_at));
  // A null or empty reminder stays none; any other value must parse as a timestamp.
  if (std::optional<std::string> reminder = non_empty(in.reminder_at)) {
    KEVA_ASSIGN_OR_RETURN(out.reminder_at, parse_as_timestamp(*reminder));
  }
  // A missing or empty source becomes "manual" before the check. "ai_candidate" later makes
  // create_task store a candidate.
  out.source = non_empty(in.source).value_or("manual");
  KEVA_TRY(require_one_of("待办来源", out.source, {"manual", "ai_candidate"}));
  // The event is checked against the input's case id; task_update has already required that id to
  // equal the stored one.
  if (std::optional<std::string> event_id = non_empty(in.source_event_id))
    KEVA_TRY(require_event_of_case(db, *event_id, in.case_id, "来源事件不属于当前案卷"));
  out.assignee = trim(in.assignee);
  out.note = trim(in.note);
  out.basis = trim(in.basis);
  return out;
}

// The indexes follow kTaskSelect, with opt_text used for the nullable columns 5, 11, 14 and 16.
Task map_task_row(const Stmt& row) {
  Task t;
  t.id = row.text(0);
  t.case_id = row.text(1);
  t.kind = row.text(2);
  t.title = row.text(3);
  t.due_at = row.text(4);
  t.reminder_at = row.opt_text(5);
  t.assignee = row.text(6);
  t.note = row.text(7);
  t.basis = row.text(8);
  t.status = row.text(9);
  t.source = row.text(10);
  t.source_event_id = row.opt_text(11);
  t.created_at = row.text(12);
  t.updated_at = row.text(13);
  t.completed_at = row.opt_text(14);
  t.case_title = row.text(15);
  t.source_event_title = row.opt_text(16);
  return t;
}

void write_task_json(JsonWriter& w, const Task& t) {
  w.begin_object();
  w.field("id", t.id);
  w.field("caseId", t.case_id);
  w.field("kind", t.kind);
  w.field("title", t.title);
  w.field("dueAt", t.due_at);
  w.field("reminderAt", t.reminder_at);
  w.field("assignee", t.assignee);
  w.field("note", t.note);
  w.field("basis", t.basis);
  w.field("status", t.status);
  w.field("source", t.source);
  w.field("sourceEventId", t.source_event_id);
  w.field("sourceEventTitle", t.source_event_title);
  w.field("createdAt", t.created_at);
  w.field("updatedAt", t.updated_at);
  w.field("completedAt", t.completed_at);
  w.field("caseTitle", t.case_title);
  w.end_object();
}

Result<Task> get_task(Db& db, const std::string& id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, std::string(kTaskSelect) + " WHERE t.id = ?1"));
  stmt.bind(1, id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return AppError::not_found(kTaskEntity, id);
  return map_task_row(stmt);
}

Result<Task> create_task(Db& db, TaskInput input) {
  KEVA_TRY(require_active_case(db, input.case_id));
  KEVA_ASSIGN_OR_RETURN(ValidatedTaskInput v, validate_task_input(db, input));
  // Only assistant proposals start as candidates; they must go through task_confirm before
  // task_set_status accepts them.
  const std::string status = v.source == "ai_candidate" ? "candidate" : "open";
  const std::string id = new_record_id();
  const std::string now = now_timestamp();
  KEVA_ASSIGN_OR_RETURN(
      Stmt insert,
      Stmt::prepare(db,
                    "INSERT INTO task_deadlines (id, case_id, kind, title, due_at, reminder_at, assignee, note, basis, "
                    "status, source, source_event_id, created_at, updated_at, completed_at) VALUES (?1, ?2, ?3, ?4, "
                    "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, NULL)"));
  // ?13 fills both created_at and updated_at, while completed_at is a literal NULL in the
  // statement.
  insert.bind(1, id).bind(2, input.case_id).bind(3, v.kind).bind(4, v.title).bind(5, v.due_at).bind(6, v.reminder_at);
  insert.bind(7, v.assignee).bind(8, v.note).bind(9, v.basis).bind(10, status).bind(11, v.source);
  // An empty source event id is stored as NULL, matching the none that validation saw.
  insert.bind(12, non_empty(input.source_event_id)).bind(13, now);
  KEVA_TRY(insert.run());
  return get_task(db, id);
}

Result<JsonText> task_create(AppState& state, TaskInput input) {
  // The input is moved into create_task inside the lambda, which with_task_reply calls exactly
  // once.
  return with_task_reply(state, [&](Db& db) { return create_task(db, std::move(input)); });
}

Result<JsonText> task_update(AppState& state, const std::string& task_id, TaskInput input) {
  return with_task_reply(state, [&](Db& db) -> Result<Task> {
    KEVA_ASSIGN_OR_RETURN(Task stored, get_task(db, task_id));
    // The case ids are compared raw, before the archived check and before any field validation.
    if (stored.case_id != input.case_id) return validation_error("不能把待办移动到其他案卷");
    KEVA_TRY(require_active_case(db, stored.case_id));
    KEVA_ASSIGN_OR_RETURN(ValidatedTaskInput v, validate_task_input(db, input));
    const std::string now = now_timestamp();
    KEVA_ASSIGN_OR_RETURN(
        Stmt update, Stmt::prepare(db,
                                   "UPDATE task_deadlines SET kind = ?2, title = ?3, due_at = ?4, reminder_at = ?5, "
                                   "assignee = ?6, note = ?7, basis = ?8, source = ?9, source_event_id = ?10, "
                                   "updated_at = ?11 WHERE id = ?1"));
    // Status and completed_at are not in the statement, so editing a done task keeps its
    // completion time.
    update.bind(1, task_id).bind(2, v.kind).bind(3, v.title).bind(4, v.due_at).bind(5, v.reminder_at);
    update.bind(6, v.assignee).bind(7, v.note).bind(8, v.basis).bind(9, v.source);
    update.bind(10, non_empty(input.source_event_id)).bind(11, now);
    KEVA_TRY(update.run());
    return get_task(db, task_id);
  });
}

Result<JsonText> task_set_status(AppState& state, const std::string& task_id, const std::string& status) {
  return with_task_reply(state, [&](Db& db) -> Result<Task> {
    // The status is checked before the task is read, so an invalid status fails even for an
    // unknown id. "candidate" is not accepted here; only task_confirm moves a task out of it.
    KEVA_TRY(require_one_of("待办状态", status, {"open", "done", "cancelled"}));
    KEVA_ASSIGN_OR_RETURN(Task stored, get_task(db, task_id));
    if (stored.status == "candidate") return AppError::conflict("候选待办需先确认，才能完成或取消");
    const std::string now = now_timestamp();
    // Marking a task done again replaces its completion time; open or cancelled clears it to NULL.
    const std::optional<std::string> completed_at = status == "done" ? std::optional<std::string>(now) : std::nullopt;
    KEVA_ASSIGN_OR_RETURN(
        Stmt update,
        Stmt::prepare(db, "UPDATE task_deadlines SET status = ?2, completed_at = ?3, updated_at = ?4 WHERE id = ?1"));
    update.bind(1, task_id).bind(2, status).bind(3, completed_at).bind(4, now);
    KEVA_TRY(update.run());
    return get_task(db, task_id);
  });
}

Result<JsonText> task_confirm(AppState& state, const std::string& task_id) {
  return with_task_reply(state, [&](Db& db) -> Result<Task> {
    KEVA_ASSIGN_OR_RETURN(Task stored, get_task(db, task_id));
    if (stored.status != "candidate") return AppError::conflict("只有候选待办需要确认");
    KEVA_ASSIGN_OR_RETURN(Stmt update,
                          Stmt::prepare(db, "UPDATE task_deadlines SET status = 'open', updated_at = ?2 WHERE id = ?1"));
    update.bind(1, task_id).bind(2, now_timestamp());
    KEVA_TRY(update.run());
    return get_task(db, task_id);
  });
}

}  // namespace keva
