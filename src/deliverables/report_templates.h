// The Markdown of the three report kinds, built from the selected report data, and the report's
// title. Every fixed text ends its lines with "\n" alone; ledger texts go in as stored. Times are
// shown at UTC+08:00 whatever the machine's zone; a stored time that does not parse is shown as
// stored (a time of day as "--:--"). Building cannot fail.
#pragma once

#include <string>
#include <string_view>

#include "deliverables/report_inputs.h"

namespace keva {

// 电话, 微信沟通, 会谈, 开庭, 材料收发, 文书; 其他 for any other code.
std::string_view event_type_label(std::string_view code);
// 待办, 期限, 开庭, 日程; 事项 for any other code.
std::string_view task_kind_label(std::string_view code);
// 委托人, 对方当事人, 法院/机构, 联系人; 其他 for any other role.
std::string_view party_role_label(std::string_view role);

// The header list under every title: case, case number, client, stage (the trimmed option when
// not blank, else the case's), the period as display times of `from` and `to`, and the time now.
std::string write_report_header(const Case& record, std::string_view from, std::string_view to,
                                std::string_view stage_option);

// "{kind label} · {case title}（{start day} 至 {end day}）" from the bounds as sent.
std::string report_title(std::string_view kind, const Case& record, std::string_view from, std::string_view to);

// The body of a valid kind: the work log, the client report or the review summary.
std::string report_body(const ReportPreviewInput& input, const ReportData& data);

}  // namespace keva
