// Generating a report: the preview of one case, kind and period as the page shows it before the
// lawyer edits and saves it. Generating only reads; nothing is stored or kept.
#pragma once

#include <string>

#include "app_state.h"
#include "deliverables/report_inputs.h"
#include "error.h"
#include "sqlite.h"
#include "util/json_writer.h"

namespace keva {

// The ReportPreview reply, as JSON text with its keys in record order: caseId, kind, title,
// periodStart, periodEnd (the input's texts as sent), generatedAt (now, after the body is built),
// body, items, sourceRefs and excluded. Fails as select_report_data does, on the caller's
// connection, which it neither opens nor closes.
Result<JsonText> generate_report_body(Db& db, const ReportPreviewInput& input);

// The command report_preview: generate_report_body on a connection of its own.
Result<JsonText> report_preview(AppState& state, const ReportPreviewInput& input);

}  // namespace keva
