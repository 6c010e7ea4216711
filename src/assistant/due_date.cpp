/*
 * Reads a due date in steps. It collects the first digit runs of the decoded line, tries a full
 * date, then a month-day in today's year, then the day keywords. Days are computed with the date
 * library's calendar types, and due_instant_text turns one day into a fixed timestamp string.
 */
#include "assistant/due_date.h"

#include <fmt/format.h>

#include <vector>

#include "util/text.h"

namespace keva {

namespace {

// A maximal run of ASCII digits and the character right after it (0 when the line ends).
struct DigitRun {
  std::u32string digits;
  char32_t next = 0;
};

std::vector<DigitRun> digit_runs(std::u32string_view line, size_t wanted) {
  std::vector<DigitRun> runs;
  // Collection stops after `wanted` runs. In "案号123 2026-11-10" the runs are 123, 2026 and 11, so
  // both digit forms fail and only the keywords are tried.
  for (size_t i = 0; i < line.size() && runs.size() < wanted;) {
    if (line[i] < U'0' || line[i] > U'9') {
      ++i;
      continue;
    }
    DigitRun run;
    while (i < line.size() && line[i] >= U'0' && line[i] <= U'9') run.digits += line[i++];
    // Zero marks the end of the line, and is_one_of never accepts it as a separator.
    run.next = i < line.size() ? line[i] : 0;
    runs.push_back(std::move(run));
  }
  return runs;
}

// The run's value, or none when it is too long to be a date part.
std::optional<unsigned> value_of(const DigitRun& run) {
  unsigned value = 0;
  for (char32_t d : run.digits) {
    value = value * 10 + static_cast<unsigned>(d - U'0');
    // The cap keeps the multiplication from overflowing: "20261110" passes 99999 at 202611 and
    // gives none.
    if (value > 99999) return std::nullopt;
  }
  return value;
}

bool is_one_of(char32_t cp, std::u32string_view set) { return cp != 0 && set.find(cp) != std::u32string_view::npos; }

std::optional<date::year_month_day> calendar_day(std::optional<unsigned> y, std::optional<unsigned> m,
                                                 std::optional<unsigned> d) {
  // The range checks keep the month and day constructors in bounds; day.ok() then rejects dates
  // such as 2026-02-30.
  if (!y || !m || !d || *m > 12 || *d > 31) return std::nullopt;
  date::year_month_day day{date::year{static_cast<int>(*y)}, date::month{*m}, date::day{*d}};
  if (!day.ok()) return std::nullopt;
  return day;
}

date::year_month_day plus_days(date::year_month_day day, int n) {
  return date::year_month_day{date::sys_days{day} + date::days{n}};
}

}  // namespace

date::year_month_day today_utc8(const Instant& now) {
  return date::year_month_day{date::sys_days{date::days{day_number_utc8(now)}}};
}

std::optional<date::year_month_day> find_due_date(std::string_view line_text, date::year_month_day today) {
  const std::string line = trim(line_text);
  const std::u32string cps = decode_utf8(line);
  const std::vector<DigitRun> runs = digit_runs(cps, 3);
  if (runs.size() >= 3 && runs[0].digits.size() == 4 && is_one_of(runs[0].next, U"-/年") &&
      is_one_of(runs[1].next, U"-/月")) {
    if (auto day = calendar_day(value_of(runs[0]), value_of(runs[1]), value_of(runs[2]))) return day;
  }
  // "11月10日" gives the runs 11 and 10 in today's year. A four-digit first run can never get here,
  // because of the two-digit limit.
  if (runs.size() >= 2 && is_one_of(runs[0].next, U"-/月") && runs[0].digits.size() <= 2 &&
      runs[1].digits.size() <= 2) {
    const unsigned year = static_cast<unsigned>(static_cast<int>(today.year()));
    if (auto day = calendar_day(year, value_of(runs[0]), value_of(runs[1]))) return day;
  }
  auto says = [&](std::string_view word) { return line.find(word) != std::string::npos; };
  // The keywords are tested in this order, so "今天或明天" gives today.
  if (says("今天") || says("今日")) return today;
  if (says("后天")) return plus_days(today, 2);
  if (says("明天") || says("明日")) return plus_days(today, 1);
  return std::nullopt;
}

std::string due_instant_text(date::year_month_day day) {
  // 01:00 UTC is 09:00 at UTC+08:00, so the stored instant falls on `day` in local time.
  return fmt::format("{:04}-{:02}-{:02}T01:00:00.000Z", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

}  // namespace keva
