// The fixture of the report tests: one case seeded through the commands with events on two days
// of March 2025 (+08:00), materials, work records, tasks in every status and four parties, and a
// few rows outside the period, so that every selection rule has something to keep or leave out.
#pragma once

#include <string>

#include "ledger/ledger_fixture.h"

namespace keva::testing {

class ReportTest : public LedgerTest {
 protected:
  // March 2025 at +08:00, as the page sends a month.
  static constexpr const char* kFrom = "2025-02-28T16:00:00.000Z";
  static constexpr const char* kTo = "2025-03-31T15:59:59.999Z";
  // The clock when generating: 2025-03-20 10:00 at +08:00.
  static constexpr const char* kNow = "2025-03-20T02:00:00Z";

  // Seeds the case 张三诉李四 and its ledger; returns the case id (also in case_id_).
  std::string seed_case();

  // report_preview of the seeded case for March with these options (absent when null).
  Json preview(const char* kind, const Json& options = nullptr);

  // Saves a version of the seeded case through report_save; returns the saved record.
  Json save(const char* kind = "work_log", const std::string& body = "# 标题\n\n正文");

  std::string case_id_;
};

}  // namespace keva::testing
