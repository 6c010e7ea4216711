// The table of every command: name, argument keys in reading order with their kinds, what the
// command takes, its mode, and the adapter that hands typed arguments to the command function.
#include "dispatch.h"

#include "assistant/account_commands.h"
#include "assistant/chat.h"
#include "assistant/feedback.h"
#include "commands/workspace.h"
#include "deliverables/deliverable_store.h"
#include "deliverables/report_export.h"
#include "deliverables/report_preview.h"
#include "ledger/cases.h"
#include "ledger/events.h"
#include "ledger/parties.h"
#include "ledger/stages.h"
#include "ledger/task_list.h"
#include "ledger/tasks.h"
#include "ledger/work_records.h"
#include "materials/archive.h"
#include "materials/checks.h"
#include "materials/materials.h"
#include "updater/check.h"
#include "updater/install.h"
#include "updater/status.h"

namespace keva {

namespace {

using enum ArgKind;

// Each adapter reads its arguments by position, in the order of the keys in its row in the table
// below, and passes the command's result to to_outcome; workspace_info has no keys, so its
// arguments are ignored.
Outcome run_workspace_info(const CommandContext& c, const Args&) { return to_outcome(workspace_info(*c.state)); }
Outcome run_workspace_open(const CommandContext& c, const Args& a) {
  // Position 0 is the row's "kind" text, handed on unchanged; workspace_open itself decides which
  // kinds exist.
  return to_outcome(workspace_open(*c.state, a.text(0)));
}

// --- cases, parties, events ---

Outcome run_case_list(const CommandContext& c, const Args& a) {
  // Position 0 is the row's "filter" record, described by kCaseFilterSpec, and it is turned into
  // the typed filter before case_list runs.
  return to_outcome(case_list(*c.state, case_filter_from_record(a.record(0))));
}
Outcome run_case_get(const CommandContext& c, const Args& a) { return to_outcome(case_get(*c.state, a.text(0))); }
Outcome run_case_create(const CommandContext& c, const Args& a) {
  return to_outcome(case_create(*c.state, case_input_from_record(a.record(0))));
}
Outcome run_case_update(const CommandContext& c, const Args& a) {
  // Two arguments: position 0 is the "caseId" text and position 1 the "input" record, so the row
  // must keep its keys in this order or the adapter would read each argument as the wrong kind.
  return to_outcome(case_update(*c.state, a.text(0), case_input_from_record(a.record(1))));
}
Outcome run_case_archive(const CommandContext& c, const Args& a) {
  return to_outcome(case_archive(*c.state, a.text(0)));
}
Outcome run_case_restore(const CommandContext& c, const Args& a) {
  return to_outcome(case_restore(*c.state, a.text(0)));
}
Outcome run_party_save(const CommandContext& c, const Args& a) {
  return to_outcome(party_save(*c.state, party_input_from_record(a.record(0))));
}
Outcome run_party_delete(const CommandContext& c, const Args& a) {
  return to_outcome(party_delete(*c.state, a.text(0)));
}
Outcome run_event_list(const CommandContext& c, const Args& a) {
  return to_outcome(event_list(*c.state, event_filter_from_record(a.record(0))));
}
Outcome run_event_create(const CommandContext& c, const Args& a) {
  return to_outcome(event_create(*c.state, event_input_from_record(a.record(0))));
}
Outcome run_event_update(const CommandContext& c, const Args& a) {
  return to_outcome(event_update(*c.state, a.text(0), event_input_from_record(a.record(1))));
}

// --- stages, work records, tasks ---

Outcome run_stage_list(const CommandContext& c, const Args& a) { return to_outcome(stage_list(*c.state, a.text(0))); }
Outcome run_stage_create(const CommandContext& c, const Args& a) {
  // The new stage goes under the case named by position 0, whereas stage_update and stage_delete
  // read position 0 as the stage's own "id".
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
  // Both arguments are texts, "taskId" then "status"; the status text is passed on as given, for
  // task_set_status to judge.
  return to_outcome(task_set_status(*c.state, a.text(0), a.text(1)));
}
Outcome run_task_confirm(const CommandContext& c, const Args& a) { return to_outcome(task_confirm(*c.state, a.text(0))); }

// --- materials ---

Outcome run_material_preview(const CommandContext&, const Args& a) { return to_outcome(material_preview(a.list(0))); }
// Unlike material_preview above, whose row takes nothing and whose adapter reads only a list of
// texts and never the context, the remaining material adapters all work on the state.
Outcome run_material_archive(const CommandContext& c, const Args& a) {
  return to_outcome(material_archive(*c.state, material_archive_input_from_json(a.record(0))));
}
Outcome run_material_list(const CommandContext& c, const Args& a) {
  return to_outcome(material_list(*c.state, material_filter_from_json(a.record(0))));
}
Outcome run_material_check(const CommandContext& c, const Args&) { return to_outcome(material_check(*c.state)); }
Outcome run_material_relocate(const CommandContext& c, const Args& a) {
  // Two texts in the row's order: the material's id at position 0, the new path at position 1.
  return to_outcome(material_relocate(*c.state, a.text(0), a.text(1)));
}
Outcome run_material_open(const CommandContext& c, const Args& a) {
  return to_outcome(material_open(*c.state, a.text(0)));
}
Outcome run_material_reveal(const CommandContext& c, const Args& a) {
  return to_outcome(material_reveal(*c.state, a.text(0)));
}

// --- deliverables ---

Outcome run_report_preview(const CommandContext& c, const Args& a) {
  return to_outcome(report_preview(*c.state, report_preview_input_from_record(a.record(0))));
}
Outcome run_report_save(const CommandContext& c, const Args& a) {
  return to_outcome(report_save(*c.state, report_save_input_from_record(a.record(0))));
}
Outcome run_report_list(const CommandContext& c, const Args& a) { return to_outcome(report_list(*c.state, a.text(0))); }
Outcome run_report_get(const CommandContext& c, const Args& a) { return to_outcome(report_get(*c.state, a.text(0))); }
Outcome run_report_export(const CommandContext& c, const Args& a) {
  // Position 1 is the "format" text, passed as given; report_export decides which formats it
  // accepts.
  return to_outcome(report_export(*c.state, a.text(0), a.text(1)));
}

// --- assistant and feedback ---

Outcome run_assistant_session(const CommandContext& c, const Args&) { return to_outcome(assistant_session(*c.state)); }
Outcome run_assistant_send_code(const CommandContext&, const Args& a) {
  // Its row takes nothing, so the context is not read and only the phone text goes on; login and
  // register below work on the state as well.
  return to_outcome(assistant_send_code(a.text(0)));
}
Outcome run_assistant_login(const CommandContext& c, const Args& a) {
  return to_outcome(assistant_login(*c.state, a.text(0), a.text(1)));
}
Outcome run_assistant_register(const CommandContext& c, const Args& a) {
  // Three texts in the row's order: phone, code, then password.
  return to_outcome(assistant_register(*c.state, a.text(0), a.text(1), a.text(2)));
}
Outcome run_assistant_logout(const CommandContext& c, const Args&) { return to_outcome(assistant_logout(*c.state)); }
Outcome run_assistant_history(const CommandContext& c, const Args&) { return to_outcome(assistant_history(*c.state)); }
Outcome run_assistant_send(const CommandContext& c, const Args& a) {
  return to_outcome(assistant_send(*c.state, a.text(0)));
}
Outcome run_feedback_submit(const CommandContext& c, const Args& a) {
  // Position 2 is the row's OptText "contact", so it is read with opt_text and may be absent,
  // unlike the two texts before it.
  return to_outcome(feedback_submit(*c.state, a.text(0), a.text(1), a.opt_text(2)));
}
Outcome run_feedback_list(const CommandContext& c, const Args&) { return to_outcome(feedback_list(*c.state)); }

// --- updates ---

// The update commands reject with their message as a plain string, never the error object.
Outcome plain_outcome(Result<Json> result) {
  // The error's display() text becomes the rejection, and a success hands its Json on through
  // Outcome::ok.
  if (!result.ok()) return Outcome::plain(result.error().display());
  return Outcome::ok(std::move(result).value());
}
Outcome run_check_update(const CommandContext& c, const Args&) { return plain_outcome(check_update(*c.app)); }
// update_status goes straight to Outcome::ok with no error path, unlike check_update and
// install_update, which pass through plain_outcome.
Outcome run_update_status(const CommandContext& c, const Args&) { return Outcome::ok(update_status(*c.app)); }
Outcome run_install_update(const CommandContext& c, const Args&) { return plain_outcome(install_update(*c.app)); }

// The table is a function-local static: it is built once, on the first call, and lives until the
// program ends, so any view of it stays valid.
const std::vector<CommandRow>& rows() {
  // In every row, Takes matches what the adapter reads from the context: State reads *c.state, App
  // reads *c.app, Nothing reads neither. The table keeps only the addresses of the record specs,
  // so each spec must outlive it; the two material specs come from functions called here, during
  // that first build.
  static const std::vector<CommandRow> table = {
      // workspace
      {"workspace_info", {}, Takes::State, Mode::Sync, &run_workspace_info},
      {"workspace_open", {{"kind", Text}}, Takes::State, Mode::Sync, &run_workspace_open},
      // cases, parties, events
      {"case_list", {{"filter", Record, &kCaseFilterSpec}}, Takes::State, Mode::Sync, &run_case_list},
      {"case_get", {{"caseId", Text}}, Takes::State, Mode::Sync, &run_case_get},
      {"case_create", {{"input", Record, &kCaseInputSpec}}, Takes::State, Mode::Sync, &run_case_create},
      {"case_update", {{"caseId", Text}, {"input", Record, &kCaseInputSpec}}, Takes::State, Mode::Sync,
       &run_case_update},
      {"case_archive", {{"caseId", Text}}, Takes::State, Mode::Sync, &run_case_archive},
      {"case_restore", {{"caseId", Text}}, Takes::State, Mode::Sync, &run_case_restore},
      {"party_save", {{"input", Record, &kPartyInputSpec}}, Takes::State, Mode::Sync, &run_party_save},
      {"party_delete", {{"partyId", Text}}, Takes::State, Mode::Sync, &run_party_delete},
      {"event_list", {{"filter", Record, &kEventFilterSpec}}, Takes::State, Mode::Sync, &run_event_list},
      {"event_create", {{"input", Record, &kEventInputSpec}}, Takes::State, Mode::Sync, &run_event_create},
      {"event_update", {{"eventId", Text}, {"input", Record, &kEventInputSpec}}, Takes::State, Mode::Sync,
       &run_event_update},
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
      {"material_preview", {{"paths", TextList}}, Takes::Nothing, Mode::Sync, &run_material_preview},
      {"material_archive", {{"input", Record, &material_archive_input_spec()}}, Takes::State, Mode::Sync,
       &run_material_archive},
      {"material_list", {{"filter", Record, &material_filter_spec()}}, Takes::State, Mode::Sync, &run_material_list},
      {"material_check", {}, Takes::State, Mode::Sync, &run_material_check},
      {"material_relocate", {{"materialId", Text}, {"newPath", Text}}, Takes::State, Mode::Sync,
       &run_material_relocate},
      {"material_open", {{"materialId", Text}}, Takes::State, Mode::Sync, &run_material_open},
      {"material_reveal", {{"materialId", Text}}, Takes::State, Mode::Sync, &run_material_reveal},
      // deliverables
      {"report_preview", {{"input", Record, &kReportPreviewInputSpec}}, Takes::State, Mode::Sync, &run_report_preview},
      {"report_save", {{"input", Record, &kReportSaveInputSpec}}, Takes::State, Mode::Sync, &run_report_save},
      {"report_list", {{"caseId", Text}}, Takes::State, Mode::Sync, &run_report_list},
      {"report_get", {{"deliverableId", Text}}, Takes::State, Mode::Sync, &run_report_get},
      {"report_export", {{"deliverableId", Text}, {"format", Text}}, Takes::State, Mode::Sync, &run_report_export},
      // assistant and feedback
      {"assistant_session", {}, Takes::State, Mode::Sync, &run_assistant_session},
      {"assistant_send_code", {{"phone", Text}}, Takes::Nothing, Mode::Task, &run_assistant_send_code},
      {"assistant_login", {{"phone", Text}, {"code", Text}}, Takes::State, Mode::Task, &run_assistant_login},
      {"assistant_register", {{"phone", Text}, {"code", Text}, {"password", Text}}, Takes::State, Mode::Task,
       &run_assistant_register},
      {"assistant_logout", {}, Takes::State, Mode::Sync, &run_assistant_logout},
      {"assistant_history", {}, Takes::State, Mode::Sync, &run_assistant_history},
      {"assistant_send", {{"text", Text}}, Takes::State, Mode::Task, &run_assistant_send},
      {"feedback_submit", {{"type", Text}, {"content", Text}, {"contact", OptText}}, Takes::State, Mode::Task,
       &run_feedback_submit},
      {"feedback_list", {}, Takes::State, Mode::Sync, &run_feedback_list},
      // updates
      {"check_update", {}, Takes::App, Mode::Task, &run_check_update},
      {"update_status", {}, Takes::App, Mode::Sync, &run_update_status},
      {"install_update", {}, Takes::App, Mode::Task, &run_install_update},
  };
  // Returned by reference; the rows are never copied and keep the order written above.
  return table;
}

}  // namespace

// A span over the static table, so callers see the rows in the order written and may hold the span
// for the rest of the program.
std::span<const CommandRow> command_table() { return rows(); }

}  // namespace keva
