// Tasks and deadlines of a case: the record, its input and validation, creation (also by the
// assistant, whose proposals start as candidates), and the commands that change a task. No task
// is ever deleted; the list is in task_list.h.
#pragma once

#include <optional>
#include <string>

#include "app_state.h"
#include "args.h"
#include "error.h"
#include "sqlite.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace keva {

inline constexpr const char* kTaskEntity = "待办或期限";

// One row of `task_deadlines` with the titles of its case and of its source event.
struct Task {
  std::string id;
  std::string case_id;
  std::string kind;  // todo | deadline | hearing | appointment
  std::string title;
  std::string due_at;
  std::optional<std::string> reminder_at;
  std::string assignee;
  std::string note;
  std::string basis;
  std::string status;  // open | done | cancelled | candidate
  std::string source;  // manual | ai_candidate
  std::optional<std::string> source_event_id;
  std::optional<std::string> source_event_title;  // none also when the event is gone
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> completed_at;  // the last time it was marked done
  std::string case_title;
};

// The argument `input` of task_create and task_update, and what the assistant hands to
// create_task. Absent, null or empty `reminder_at`, `source_event_id` and `source` mean none
// (source: "manual").
struct TaskInput {
  std::string case_id;
  std::string kind;
  std::string title;
  std::string due_at;
  std::optional<std::string> reminder_at;
  std::string assignee;
  std::string note;
  std::string basis;
  std::optional<std::string> source_event_id;
  std::optional<std::string> source;
};

// Reader descriptor of TaskInput: the first four required; assignee, note and basis default to
// the empty text and refuse null; the last three take null.
extern const RecordSpec kTaskInputSpec;

// The typed input from a record read with kTaskInputSpec.
TaskInput task_input_from_json(const Json& record);

// What a valid input stores: times re-formatted as timestamps, texts trimmed, the source settled.
struct ValidatedTaskInput {
  std::string kind;
  std::string title;
  std::string due_at;
  std::optional<std::string> reminder_at;
  std::string assignee;
  std::string note;
  std::string basis;
  std::string source;
};

// Checks, the first failure returned: kind raw ("待办类型不在允许范围内：…"); title not blank
// ("待办标题不能为空"); due and reminder times RFC 3339 ("时间格式不正确：…"; an empty reminder is none);
// source raw ("待办来源…"); a source event exists (NotFound 办案事件) and is of the input's case
// ("来源事件不属于当前案卷"). Reads the database only for the source event; Db on failure.
Result<ValidatedTaskInput> validate_task_input(Db& db, const TaskInput& input);

// The task as a JSON object with its seventeen keys in record order (absent values as null).
void write_task_json(JsonWriter& w, const Task& task);

// The task `id`; NotFound 待办或期限 with the id as given; Db on failure.
Result<Task> get_task(Db& db, const std::string& id);

// The task select text shared by get_task and the task list; callers append their clause.
extern const char* const kTaskSelect;
// Reads one row of kTaskSelect.
Task map_task_row(const Stmt& row);

// Stores a new task of an active case and returns it: status "candidate" when the source is
// "ai_candidate", else "open"; no completion time; the case's `updated_at` is left alone.
// NotFound 案件 / Conflict for an archived case (before any field check), then the failures of
// validate_task_input; Db on failure.
Result<Task> create_task(Db& db, TaskInput input);

// create_task on a connection of its own; the new task as JSON.
Result<JsonText> task_create(AppState& state, TaskInput input);

// Rewrites the content of the task `task_id` (never its status or completion time) and returns
// it. NotFound 待办或期限; Validation "不能把待办移动到其他案卷" when the input names another case; the
// case's Conflict when it is archived; then the failures of validate_task_input; Db on failure.
Result<JsonText> task_update(AppState& state, const std::string& task_id, TaskInput input);

// Sets the status open, done or cancelled (done: completion time now; otherwise none) and returns
// the task; the case may be archived. Validation "待办状态不在允许范围内：…" (before the task is
// read), NotFound 待办或期限, Conflict "候选待办需先确认，才能完成或取消" for a candidate; Db on failure.
Result<JsonText> task_set_status(AppState& state, const std::string& task_id, const std::string& status);

// Makes the candidate `task_id` an open task and returns it; the case may be archived. NotFound
// 待办或期限, Conflict "只有候选待办需要确认" for any other status; Db on failure.
Result<JsonText> task_confirm(AppState& state, const std::string& task_id);

}  // namespace keva
