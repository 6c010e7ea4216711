/*
 * Assembles the ReportPreview reply: it selects the report data, builds the Markdown body and
 * title from that data, and writes both with the three by-products into one JSON object.
 * report_preview only wraps this in a connection of its own.
 */
#include "deliverables/report_preview.h"

#include "deliverables/report_templates.h"
#include "util/time.h"
#include "workspace_db.h"

namespace keva {

Result<JsonText> generate_report_body(Db& db, const ReportPreviewInput& input) {
  // A selection failure returns here, before the writer exists, so a failed call yields no partial
  // JSON.
  KEVA_ASSIGN_OR_RETURN(const ReportData data, select_report_data(db, input));
  const std::string body = report_body(input, data);
  const std::string title = report_title(input.kind, data.case_record, input.from, input.to);
  JsonWriter w;
  w.begin_object();
  w.field("caseId", input.case_id).field("kind", input.kind).field("title", title);
  w.field("periodStart", input.from).field("periodEnd", input.to).field("generatedAt", now_timestamp());
  w.field("body", body);
  write_report_items(w.key("items"), data, input.options);
  write_source_refs(w.key("sourceRefs"), data, input.options);
  write_excluded_counts(w.key("excluded"), data, input.options);
  w.end_object();
  return JsonText{w.take()};
}

Result<JsonText> report_preview(AppState& state, const ReportPreviewInput& input) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  return generate_report_body(db, input);
}

}  // namespace keva
