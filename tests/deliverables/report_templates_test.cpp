// Template cases no command can produce (every writer stores parsed times and trimmed texts):
// built from report data held in memory.
#include "deliverables/report_templates.h"

#include <gtest/gtest.h>

#include "util/time.h"

namespace keva {
namespace {

// Builds ReportData in memory and calls report_body and report_title directly under a fixed clock,
// to reach unparsable times, unknown codes and missing due dates.
TEST(ReportTemplates, StoredTextsThatDoNotParseAndUnknownCodes) {
  ScopedClock clock([] { return parse_timestamp("2025-03-20T02:00:00Z").value(); });
  // from is a bare date: the header shows it unchanged, while to is parsed and shown at +08:00 as
  // 23:59.
  ReportPreviewInput input{"c", "work_log", "2025-03-01", "2025-03-31T15:59:59Z", {}};
  ReportData data;
  data.case_record.title = "案";
  auto event = [](const char* occurred, const char* type, const char* title) {
    CaseEvent e;
    e.occurred_at = occurred;
    e.event_type = type;
    e.title = title;
    return e;
  };
  // The unparsable time sits between two events of one day: that day is headed twice.
  data.events = {event("2025-03-02T01:00:00Z", "phone", "甲"), event("昨天下午", "visit", "乙"),
                 event("2025-03-02T00:00:00Z", "phone", "丙")};
  // This deadline has no due time, so its next-step line begins with an empty date before the
  // ideographic space.
  Task open_deadline;
  open_deadline.kind = "deadline";
  open_deadline.title = "无期限";
  open_deadline.status = "open";
  Task odd = open_deadline;
  // A kind with no label of its own is shown as 事项.
  odd.kind = "reminder";
  odd.title = "其它事项";
  odd.due_at = "2025-03-05T00:00:00Z";
  data.open_tasks = {open_deadline, odd};
  data.period_tasks = {odd};
  Party party;
  party.name = "某";
  // An unknown role is shown as 其他.
  party.role = "witness";
  data.contacts = {party};

  const std::string log = report_body(input, data);
  EXPECT_NE(log.find("- 统计期间：2025-03-01 至 2025-03-31 23:59\n"), std::string::npos) << log;
  EXPECT_NE(log.find("### 2025-03-02\n\n- **09:00 电话｜甲**\n  来源：手工记录\n\n### 昨天下午\n\n- **--:-- 其他｜乙**\n"
                     "  来源：手工记录\n\n### 2025-03-02\n\n- **08:00 电话｜丙**\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("- [未完成] 2025-03-05 08:00 其它事项（事项）\n"), std::string::npos) << log;

  input.kind = "client_report";
  input.options.include_contacts = true;
  const std::string report = report_body(input, data);
  EXPECT_NE(report.find("- 昨天下午\u3000其他：乙\n"), std::string::npos) << report;
  EXPECT_NE(report.find("## 四、下一节点\n\n- \u3000无期限（期限）\n- 2025-03-05 08:00\u3000其它事项（事项）\n\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("- 某（其他）未登记电话\n"), std::string::npos) << report;
  // The leading space in the end time does not reach the title's dates.
  EXPECT_EQ(report_title("client_report", data.case_record, "2025-03-01", " 2025-03-31T15:59:59Z"),
            "客户汇报 · 案（2025-03-01 至 2025-03-31）");
}

}  // namespace
}  // namespace keva
