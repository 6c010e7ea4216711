/*
 * Tests timestamp parsing, storing and display, and the input validators. parse_timestamp accepts
 * RFC 3339 date-times and normalises them to UTC; format_timestamp writes the stored form with
 * milliseconds and Z; display_timestamp and format_date_utc8 show instants at UTC+8. ScopedClock
 * replaces the clock so checks based on now get fixed values.
 */
#include <gtest/gtest.h>

#include "util/time.h"
#include "util/validate.h"

namespace keva {
namespace {

// Dereferences without a check, so it is only used on texts known to parse.
Instant at(const char* text) { return *parse_timestamp(text); }

TEST(TimeTest, ParsesRfc3339AsThePartDefinesIt) {
  struct Case {
    const char* input;
    const char* stored;  // nullptr: refused
  };
  // Accepted: T, t or one space as separator, lowercase z, surrounding Unicode white space, U+2212
  // as offset minus, fractions of any length truncated to milliseconds (.9999 gives .999), second
  // 60 and years 0000 to 9999. Offsets shift to UTC: 16:30 at +08:00 is 08:30Z, midnight at -23:59
  // is 23:59Z.
  const Case cases[] = {
      {"2025-01-31T16:30:00+08:00", "2025-01-31T08:30:00.000Z"},
      {"2025-01-31 16:30:00+08:00", "2025-01-31T08:30:00.000Z"},
      {"2025-01-31t08:30:00z", "2025-01-31T08:30:00.000Z"},
      {"2025-01-31T08:30:00.5Z", "2025-01-31T08:30:00.500Z"},
      {" \n2025-01-31T08:30:00Z\u3000", "2025-01-31T08:30:00.000Z"},
      {"2025-01-31T03:30:00\u221205:00", "2025-01-31T08:30:00.000Z"},
      {"2025-01-31T08:30:00.1234567891234Z", "2025-01-31T08:30:00.123Z"},
      {"2025-01-31T08:30:00.9999Z", "2025-01-31T08:30:00.999Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60.000Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59.000Z"},
      {"2024-02-29T00:00:00-23:59", "2024-02-29T23:59:00.000Z"},
      {"2025-01-31", nullptr},
      {"2025-01-31T08:30Z", nullptr},
      {"2025-01-31T08:30:00", nullptr},
      {"2025-01-31T08:30:00+0800", nullptr},
      {"2025-02-30T08:00:00Z", nullptr},
      {"2025-01-31T24:00:00Z", nullptr},
      {"2025-01-31T08:60:00Z", nullptr},
      {"2025-01-31T08:30:00Zx", nullptr},
      {"2025-01-31T08:30:00.Z", nullptr},
      {"2025-01-31T08:30:00+24:00", nullptr},
      {"2025-01-31T08:30:00+08:60", nullptr},
      {"2025-01-31  08:30:00Z", nullptr},
      {"0000-01-01T00:00:00+01:00", nullptr},  // before year 0 in UTC: no stored form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Result<Instant> r = parse_timestamp(c.input);
    if (c.stored) {
      ASSERT_TRUE(r.ok()) << r.error().display();
      EXPECT_EQ(format_timestamp(*r), c.stored);
    } else {
      // Refused inputs lack seconds or an offset, use an offset without colon, name a nonexistent
      // day, hour 24 or minute 60, have trailing text, an empty fraction or two spaces; each gives
      // the same message with the raw input appended.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().display(), std::string("时间格式不正确：") + c.input);
    }
  }
}

TEST(TimeTest, NowTimestampTruncatesMilliseconds) {
  // 999600000 ns is 999.6 ms, so .999 shows truncation; the 24 characters are 19 for date and
  // time, 4 for .999 and 1 for Z.
  ScopedClock clock([] { return Instant{at("2025-01-31T08:30:00Z").seconds, 999600000}; });
  EXPECT_EQ(now_timestamp(), "2025-01-31T08:30:00.999Z");
  EXPECT_EQ(now_timestamp().size(), 24u);
}

TEST(TimeTest, DisplayAtUtc8WhateverTheMachineZone) {
  struct Case {
    const char* input;
    const char* shown;
  };
  // Shown 8 hours ahead with minutes only: 16:30Z on Jan 31 shows 00:30 on Feb 1, and
  // 15:59:59.999Z stays 23:59. Parsable texts are trimmed, others come back unchanged with their
  // spaces.
  const Case cases[] = {
      {"2025-01-31T16:30:00Z", "2025-02-01 00:30"},
      {" 2025-01-31T16:30:00Z ", "2025-02-01 00:30"},
      {"明天上午", "明天上午"},
      {" x", " x"},
      {"2025-01-31T15:59:59.999Z", "2025-01-31 23:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(display_timestamp(c.input), c.shown);
  }
  // The date turns at 16:00Z, which is midnight at UTC+8.
  EXPECT_EQ(format_date_utc8(at("2025-01-31T15:59:59.999Z")), "2025-01-31");
  EXPECT_EQ(format_date_utc8(at("2025-01-31T16:00:00Z")), "2025-02-01");
}

TEST(ValidateTest, FutureLimitIsInclusiveAtThreeHundredSeconds) {
  const Instant now = at("2025-06-01T00:00:00Z");
  ScopedClock clock([now] { return now; });
  EXPECT_TRUE(ensure_not_in_future(add_seconds(now, 300)).ok());
  Instant beyond = add_seconds(now, 300);
  // Exactly 300 s ahead passes, while 1 ms more fails, so the limit is compared below the second.
  beyond.nanos = 1000000;
  Status s = ensure_not_in_future(beyond);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display(), "实际发生时间不能晚于当前时间");
}

TEST(ValidateTest, RequiredTextsCodesAndDates) {
  // Trims Unicode white space, fails when nothing is left and returns the trimmed text otherwise.
  EXPECT_EQ(require_non_empty("待办标题", " \u3000 ").error().display(), "待办标题不能为空");
  EXPECT_EQ(*require_non_empty("待办标题", " 开庭 "), "开庭");
  EXPECT_TRUE(require_one_of("事项类型", "phone", {"phone", "meeting"}).ok());
  // Compares exactly, with no case folding and no trimming.
  EXPECT_EQ(require_one_of("事项类型", "Phone", {"phone", "meeting"}).error().display(), "事项类型不在允许范围内：Phone");
  EXPECT_EQ(require_one_of("事项类型", " phone", {"phone"}).error().display(), "事项类型不在允许范围内： phone");
  // Dates must be zero-padded YYYY-MM-DD and real calendar days; a full date-time is refused as
  // well.
  for (const char* bad : {"2025-1-5", "2025-02-30", "2025/01/05", "20250105", "2025-01-05T00:00:00Z"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(require_date_only("委托日期", bad).error().display(), "委托日期格式应为 YYYY-MM-DD");
  }
  EXPECT_EQ(*require_date_only("委托日期", " 2024-02-29 "), "2024-02-29");
  // Blank input trims to an empty string and is accepted, not refused.
  EXPECT_EQ(*require_date_only("委托日期", "  "), "");
}

}  // namespace
}  // namespace keva
