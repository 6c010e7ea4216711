// Input validators shared by every writer. Each returns its result or Validation whose message
// names the field by its Chinese label.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "error.h"
#include "util/time.h"

namespace keva {

// The trimmed value; "{label}不能为空" when nothing is left.
Result<std::string> require_non_empty(std::string_view label, std::string_view value);

// The value exactly as sent must equal one of `allowed` (bytes, case-sensitive, no trimming);
// else "{label}不在允许范围内：{value}".
Status require_one_of(std::string_view label, std::string_view value, std::initializer_list<std::string_view> allowed);

// At most 300 s after now (the limit itself passes); else "实际发生时间不能晚于当前时间".
Status ensure_not_in_future(const Instant& instant);

// A date-only value: trimmed; empty is allowed; otherwise a zero-padded YYYY-MM-DD calendar
// date, else "{label}格式应为 YYYY-MM-DD". Returns the trimmed text as received.
Result<std::string> require_date_only(std::string_view label, std::string_view value);

}  // namespace keva
