// The table of every command: name, argument keys in reading order with their kinds, what the
// command takes, its mode, and the adapter that hands typed arguments to the command function.
#include "dispatch.h"

#include "commands/workspace.h"
#include "ledger/stages.h"
#include "ledger/task_list.h"
#include "ledger/tasks.h"
#include "ledger/work_records.h"

namespace keva {

namespace {

using enum ArgKind;

Outcome run_workspace_info(const CommandContext& c, const Args&) { return to_outcome(workspace_info(*c.state)); }
Outcome run_workspace_open(const CommandContext& c, const Args& a) {
  return to_outcome(workspace_open(*c.state, a.text(0)));
}

// --- cases, parties, events ---

// --- stages, work records, tasks ---

Outcome run_stage_list(const CommandContext& c, const Args& a) { return to_outcome(stage_list(*c.state, a.text(0))); }
Outcome run_stage_create(const CommandContext& c, const Args& a) {
  return to_outcome(stage_create(*c.state, a.text(0), case_stage_input_from_json(a.record(1))));
}
Outcome run_stage_update(const CommandContext& c, const Args& a) {
  return to_outcome(stage_update(*c.state, a.text(0), case_stage_input_from_json(a.record(1))));
}
Outcome run_stage_delete(const CommandContext& c, const Args& a) { return to_outcome(stage_delete(*c.state, a.text(0))); }
Outcome run_work_record_list(const CommandContext& c, const Args& a) {
  return to_outcome(work_record_list(*c.state, a.text(0)));
}
Outcome run_work_record_save(const CommandContext& c, const Args& a) {
  return to_outcome(work_record_save(*c.state, work_record_input_from_json(a.record(0))));
}
Outcome run_task_list(const CommandContext& c, const Args& a) {
  return to_outcome(task_list(*c.state, task_filter_from_json(a.record(0))));
}
Outcome run_task_create(const CommandContext& c, const Args& a) {
  return to_outcome(task_create(*c.state, task_input_from_json(a.record(0))));
}
Outcome run_task_update(const CommandContext& c, const Args& a) {
  return to_outcome(task_update(*c.state, a.text(0), task_input_from_json(a.record(1))));
}
Outcome run_task_set_status(const CommandContext& c, const Args& a) {
  return to_outcome(task_set_status(*c.state, a.text(0), a.text(1)));
}
Outcome run_task_confirm(const CommandContext& c, const Args& a) { return to_outcome(task_confirm(*c.state, a.text(0))); }

// --- materials ---

// --- deliverables ---

// --- assistant and feedback ---

// --- updates ---

const std::vector<CommandRow>& rows() {
  static const std::vector<CommandRow> table = {
      // workspace
      {"workspace_info", {}, Takes::State, Mode::Sync, &run_workspace_info},
      {"workspace_open", {{"kind", Text}}, Takes::State, Mode::Sync, &run_workspace_open},
      // cases, parties, events
      // stages, work records, tasks
      {"stage_list", {{"caseId", Text}}, Takes::State, Mode::Sync, &run_stage_list},
      {"stage_create", {{"caseId", Text}, {"input", Record, &kCaseStageInputSpec}}, Takes::State, Mode::Sync,
       &run_stage_create},
      {"stage_update", {{"id", Text}, {"input", Record, &kCaseStageInputSpec}}, Takes::State, Mode::Sync,
       &run_stage_update},
      {"stage_delete", {{"id", Text}}, Takes::State, Mode::Sync, &run_stage_delete},
      {"work_record_list", {{"caseId", Text}}, Takes::State, Mode::Sync, &run_work_record_list},
      {"work_record_save", {{"input", Record, &kWorkRecordInputSpec}}, Takes::State, Mode::Sync,
       &run_work_record_save},
      {"task_list", {{"filter", Record, &kTaskFilterSpec}}, Takes::State, Mode::Sync, &run_task_list},
      {"task_create", {{"input", Record, &kTaskInputSpec}}, Takes::State, Mode::Sync, &run_task_create},
      {"task_update", {{"taskId", Text}, {"input", Record, &kTaskInputSpec}}, Takes::State, Mode::Sync,
       &run_task_update},
      {"task_set_status", {{"taskId", Text}, {"status", Text}}, Takes::State, Mode::Sync, &run_task_set_status},
      {"task_confirm", {{"taskId", Text}}, Takes::State, Mode::Sync, &run_task_confirm},
      // materials
      // deliverables
      // assistant and feedback
      // updates
  };
  return table;
}

}  // namespace

std::span<const CommandRow> command_table() { return rows(); }

}  // namespace keva
