// The task list: its filter and the one query behind the task_list command, the assistant's
// to-do answers and the reports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_state.h"
#include "args.h"
#include "error.h"
#include "ledger/tasks.h"
#include "sqlite.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace keva {

// Which tasks to list. Nothing is trimmed or checked against the codes: an unknown status or kind
// matches nothing. Empty entries of `statuses` and `kinds` are dropped.
struct TaskFilter {
  std::optional<std::string> case_id;  // none or empty: every case (archived ones too)
  std::vector<std::string> statuses;   // empty: every status but candidate, unless include_candidates
  std::vector<std::string> kinds;      // empty: every kind
  std::optional<std::string> from;     // inclusive lower bound of the stored due-time text
  std::optional<std::string> to;       // inclusive upper bound of the stored due-time text
  bool include_candidates = false;     // only when `statuses` is empty
};

// Reader descriptor of TaskFilter: every field may be left off; statuses, kinds and
// includeCandidates refuse null.
extern const RecordSpec kTaskFilterSpec;

// The typed filter from a record read with kTaskFilterSpec.
TaskFilter task_filter_from_json(const Json& record);

// The statement the list runs for `filter`: the task select text with only the conditions that
// apply (named parameters :case_id, :from, :to, :statuses, :kinds, each present only when used).
std::string task_list_sql(const TaskFilter& filter);

// The tasks of the filter, by due time, then creation time, both ascending. Json when a list
// cannot be written as JSON text; Db on failure (no partial list).
Result<std::vector<Task>> query_task_list(Db& db, const TaskFilter& filter);

// query_task_list as a JSON array, on a connection of its own.
Result<JsonText> task_list(AppState& state, const TaskFilter& filter);

}  // namespace keva
