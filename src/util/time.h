// Instants, the stored timestamp form, RFC 3339 parsing, display at UTC+08:00 and the clock.
//
// Stored form: "YYYY-MM-DDTHH:MM:SS.mmmZ", UTC, milliseconds truncated, always 24 characters.
// Display: "%Y-%m-%d" or "%Y-%m-%d %H:%M" at the fixed offset +08:00, whatever the machine's zone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"

namespace keva {

// A point in time in UTC: whole seconds since 1970-01-01T00:00:00Z and nanoseconds. A leap
// second is held as the last second of its minute with `nanos` of 1e9 or more.
struct Instant {
  int64_t seconds = 0;
  uint32_t nanos = 0;
  auto operator<=>(const Instant&) const = default;
};

// Seconds east of UTC at which times are shown.
inline constexpr int64_t kDisplayOffsetSeconds = 8 * 3600;

// Trims (Unicode White_Space) and parses one RFC 3339 date-time: "T", "t" or a space between
// date and time, an optional fraction of any length (nanoseconds from its first nine digits),
// "Z", "z" or a ±HH:MM offset (also U+2212 as minus). Validation "时间格式不正确：{text}" with the
// text as passed, untrimmed. An instant whose UTC year falls outside 0000–9999 is refused too,
// since it has no stored form.
Result<Instant> parse_timestamp(std::string_view text);

// The stored form of an instant.
std::string format_timestamp(const Instant& instant);

// The current time from the program's clock (the system clock unless a test replaced it).
Instant now_instant();
// format_timestamp(now_instant()).
std::string now_timestamp();

// Replaces the clock while it lives; for tests of time edges.
class ScopedClock {
 public:
  explicit ScopedClock(std::function<Instant()> clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

// The instant `seconds` (may be negative) and `nanos` later.
Instant add_seconds(const Instant& instant, int64_t seconds);

// Date ("%Y-%m-%d") and date-time ("%Y-%m-%d %H:%M") at UTC+08:00; seconds dropped.
std::string format_date_utc8(const Instant& instant);
std::string format_datetime_utc8(const Instant& instant);
// format_datetime_utc8 of the parsed text, or the text unchanged when it does not parse.
std::string display_timestamp(std::string_view text);

// Days since 1970-01-01 of the calendar day at UTC+08:00.
int64_t day_number_utc8(const Instant& instant);

// Whether `text` is a zero-padded "YYYY-MM-DD" of a real calendar date.
bool is_calendar_date(std::string_view text);

}  // namespace keva
