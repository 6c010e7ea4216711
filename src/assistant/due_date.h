// The due date of a chat line: a written date in ASCII digits (2026-11-10, 2026/11/10,
// 2026年11月10日, 11月10日, 11-10, 11/10) or a keyword (今天/今日, 后天, 明天/明日), relative to
// today at UTC+08:00.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

#include "util/time.h"

namespace keva {

// The calendar day at UTC+08:00 of `now`.
date::year_month_day today_utc8(const Instant& now);

// The due date of `line` (trimmed), or none. Only the first two or three runs of ASCII digits are
// looked at: a full date needs a first run of four digits followed by "-", "/" or "年" and a second
// followed by "-", "/" or "月"; a month-day needs a first run followed by "-", "/" or "月", both runs
// of at most two digits, in today's year. A date that is no calendar date counts as none. Without
// a digit date the keywords are tried in the order 今天/今日, 后天, 明天/明日.
std::optional<date::year_month_day> find_due_date(std::string_view line, date::year_month_day today);

// 09:00 at UTC+08:00 on `day` as a stored timestamp: "YYYY-MM-DDT01:00:00.000Z".
std::string due_instant_text(date::year_month_day day);

}  // namespace keva
