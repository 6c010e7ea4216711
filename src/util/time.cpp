/*
 * Converts between RFC 3339 text, Instant and calendar fields, using the date library for day
 * arithmetic, and serves the current time from a clock that tests can replace. Parsing reads fixed
 * positions, folds the offset into UTC seconds and bounds the result to years 0000–9999.
 * Formatting floors seconds to days before splitting them into fields. The clock override is a
 * function-local static guarded by a mutex, which both ScopedClock and now_instant take.
 */
#include "util/time.h"

#include <date/date.h>
#include <fmt/format.h>

#include <chrono>
#include <mutex>

#include "util/text.h"

namespace keva {

namespace {

constexpr int64_t kMinSeconds = -62167219200;  // 0000-01-01T00:00:00Z
constexpr int64_t kMaxSeconds = 253402300799;  // 9999-12-31T23:59:59Z

// Reads exactly n ASCII digits; "2024" passes, while "20a4" and "202" for n of 4 fail.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

int64_t days_from_civil(int y, unsigned m, unsigned d) {
  return date::sys_days(date::year{y} / date::month{m} / date::day{d}).time_since_epoch().count();
}

struct Civil {
  int year;
  unsigned month, day, hour, minute, second;
};

Civil to_civil(int64_t seconds) {
  // Floor division: -1 second gives day -1 and rest 86399, that is 1969-12-31 23:59:59. Truncation
  // would instead give day 0 and a negative rest.
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  date::year_month_day ymd{date::sys_days{date::days{days}}};
  return {int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()), unsigned(rest / 3600),
          unsigned(rest % 3600 / 60), unsigned(rest % 60)};
}

std::optional<Instant> parse_rfc3339(std::string_view s) {
  // Nineteen characters is the length of YYYY-MM-DDTHH:MM:SS, so the fixed indexes checked below
  // stay in range.
  if (s.size() < 19) return std::nullopt;
  int year, month, day, hour, minute, second;
  if (!digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' || !digits(s, 8, 2, day))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return std::nullopt;
  date::year_month_day ymd{date::year{year}, date::month(unsigned(month)), date::day(unsigned(day))};
  // ok() rejects impossible dates such as 2023-02-29; second 60 passes here only to be folded
  // further down.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  size_t pos = 19;
  uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    uint32_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // scale runs from 1e8 down to 1 over nine digits; later digits are read but dropped, so
      // ".1234567891" gives 123456789 ns.
      if (pos - start < 9) {
        nanos += uint32_t(s[pos] - '0') * scale;
        scale /= 10;
      }
      ++pos;
    }
    // A dot with no digits after it is refused.
    if (pos == start) return std::nullopt;
  }
  int64_t offset = 0;
  std::string_view rest = s.substr(pos);
  if (rest == "Z" || rest == "z") {
    // UTC
  } else {
    int sign;
    if (!rest.empty() && rest[0] == '+') {
      sign = 1, rest.remove_prefix(1);
    } else if (!rest.empty() && rest[0] == '-') {
      sign = -1, rest.remove_prefix(1);
    } else if (rest.starts_with("\u2212")) {
      // U+2212 is three bytes in UTF-8, hence dropping three.
      sign = -1, rest.remove_prefix(3);
    } else {
      return std::nullopt;
    }
    int oh, om;
    // Exactly "HH:MM" must remain, so "+0800" or any text after the offset fails.
    if (rest.size() != 5 || !digits(rest, 0, 2, oh) || rest[2] != ':' || !digits(rest, 3, 2, om) || om > 59 ||
        oh > 23)
      return std::nullopt;
    // "…T08:00:00+08:00" gives 28800, and subtracting it below yields 00:00:00 UTC.
    offset = sign * (oh * 3600 + om * 60);
  }
  if (second == 60) {  // leap second: the last second of the minute, one extra second of fraction
    second = 59;
    nanos += 1000000000u;
  }
  // local reads the wall-clock fields as if they were UTC; subtracting the offset can change the
  // day, so 2024-01-01T00:30:00+08:00 becomes 2023-12-31T16:30:00Z.
  int64_t local = days_from_civil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 + minute * 60 + second;
  Instant instant{local - offset, nanos};
  // The bound applies after the offset, so 9999-12-31T23:00:00-02:00 is refused: in UTC it falls
  // in year 10000.
  if (instant.seconds < kMinSeconds || instant.seconds > kMaxSeconds) return std::nullopt;
  return instant;
}

// Function-local statics are built on first use, whatever the order in which other statics start.
std::mutex& clock_mutex() {
  static std::mutex m;
  return m;
}
std::function<Instant()>& clock_override() {
  static std::function<Instant()> clock;
  return clock;
}

Instant system_now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // Flooring keeps the nanoseconds within 0..999999999 for times before 1970 too.
  int64_t secs = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
  return {secs, uint32_t(ns - secs * 1000000000)};
}

}  // namespace

Result<Instant> parse_timestamp(std::string_view text) {
  if (auto instant = parse_rfc3339(trim(text))) return *instant;
  return validation_error(fmt::format("时间格式不正确：{}", text));
}

std::string format_timestamp(const Instant& instant) {
  Civil c = to_civil(instant.seconds);
  unsigned second = c.second, nanos = instant.nanos;
  // 1.5e9 ns on 23:59:59 is written 23:59:60.500Z. The division truncates to milliseconds.
  if (nanos >= 1000000000u) {
    second += 1;  // a leap second is written as :60
    nanos -= 1000000000u;
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", c.year, c.month, c.day, c.hour, c.minute, second,
                     nanos / 1000000);
}

Instant now_instant() {
  {
    std::lock_guard lock(clock_mutex());
    // The override runs while the lock is held, so a clock function that calls now_instant or
    // builds a ScopedClock would lock the same non-recursive mutex again.
    if (clock_override()) return clock_override()();
  }
  return system_now();
}

std::string now_timestamp() { return format_timestamp(now_instant()); }

ScopedClock::ScopedClock(std::function<Instant()> clock) {
  std::lock_guard lock(clock_mutex());
  clock_override() = std::move(clock);
}

ScopedClock::~ScopedClock() {
  std::lock_guard lock(clock_mutex());
  // Destruction clears the override rather than bringing back an earlier one, so nested
  // ScopedClocks do not stack.
  clock_override() = nullptr;
}

Instant add_seconds(const Instant& instant, int64_t seconds) { return {instant.seconds + seconds, instant.nanos}; }

std::string format_date_utc8(const Instant& instant) {
  // Adding eight hours before splitting gives the +08:00 wall clock: 2023-12-31T16:30Z shows as
  // 2024-01-01.
  Civil c = to_civil(instant.seconds + kDisplayOffsetSeconds);
  return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
}

std::string format_datetime_utc8(const Instant& instant) {
  Civil c = to_civil(instant.seconds + kDisplayOffsetSeconds);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", c.year, c.month, c.day, c.hour, c.minute);
}

std::string display_timestamp(std::string_view text) {
  if (auto instant = parse_rfc3339(trim(text))) return format_datetime_utc8(*instant);
  return std::string(text);
}

int64_t day_number_utc8(const Instant& instant) {
  int64_t s = instant.seconds + kDisplayOffsetSeconds;
  // Floor division: 1969-12-31T15:59:59Z is -28801 s, which becomes -1 after the shift, so it
  // falls on day -1.
  return s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
}

bool is_calendar_date(std::string_view text) {
  int y, m, d;
  if (text.size() != 10 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, m) || text[7] != '-' ||
      !digits(text, 8, 2, d))
    return false;
  // Leap years are honoured: 2024-02-29 passes and 2023-02-29 fails.
  return date::year_month_day{date::year{y}, date::month(unsigned(m)), date::day(unsigned(d))}.ok();
}

}  // namespace keva
