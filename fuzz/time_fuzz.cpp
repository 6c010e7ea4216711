// The timestamp and date readers. A text they accept has one stored form, which reads back to
// itself; display forms follow it; a calendar date is exactly "YYYY-MM-DD".
#include <cstdint>
#include <string_view>

#include "check.h"
#include "util/time.h"
#include "util/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (keva::Result<keva::Instant> instant = keva::parse_timestamp(text)) {
    const std::string stored = keva::format_timestamp(*instant);
    FUZZ_CHECK(stored.size() == 24);
    keva::Result<keva::Instant> again = keva::parse_timestamp(stored);
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(keva::format_timestamp(*again) == stored);
    FUZZ_CHECK(again->seconds == instant->seconds && again->nanos / 1000000 == instant->nanos / 1000000);
    // The display forms (the latest instants show in the year 10000 at UTC+08:00).
    FUZZ_CHECK(keva::format_date_utc8(*instant).size() >= 10);
    FUZZ_CHECK(keva::display_timestamp(text) == keva::format_datetime_utc8(*instant));
    (void)keva::day_number_utc8(*instant);
  } else {
    FUZZ_CHECK(instant.error().kind() == keva::AppError::Kind::Validation);
    FUZZ_CHECK(keva::display_timestamp(text) == text);
  }
  if (keva::is_calendar_date(text)) {
    FUZZ_CHECK(text.size() == 10 && text[4] == '-' && text[7] == '-');
    FUZZ_CHECK(keva::require_date_only("日期", text).ok());
  }
  if (keva::Result<std::string> date = keva::require_date_only("日期", text); date.ok())
    FUZZ_CHECK(date->empty() || keva::is_calendar_date(*date));
  return 0;
}
