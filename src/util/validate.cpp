/*
 * Checks writer input and returns either the cleaned value or a validation error whose Chinese
 * message names the field by its label. The text checks trim by Unicode White_Space first.
 * require_one_of does not trim and compares bytes exactly.
 */
#include "util/validate.h"

#include <fmt/format.h>

#include "util/text.h"

namespace keva {

inline constexpr int64_t kFutureToleranceSeconds = 300;

Result<std::string> require_non_empty(std::string_view label, std::string_view value) {
  std::string trimmed = trim(value);
  if (trimmed.empty()) return validation_error(fmt::format("{}不能为空", label));
  return trimmed;
}

Status require_one_of(std::string_view label, std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (std::string_view code : allowed)
    if (code == value) return {};
  return validation_error(fmt::format("{}不在允许范围内：{}", label, value));
}

Status ensure_not_in_future(const Instant& instant) {
  // The limit comes from the program clock, so a test's ScopedClock moves it too. An instant
  // exactly 300 s ahead is not greater and passes.
  if (instant > add_seconds(now_instant(), kFutureToleranceSeconds))
    return validation_error("实际发生时间不能晚于当前时间");
  return {};
}

Result<std::string> require_date_only(std::string_view label, std::string_view value) {
  std::string trimmed = trim(value);
  if (!trimmed.empty() && !is_calendar_date(trimmed))
    return validation_error(fmt::format("{}格式应为 YYYY-MM-DD", label));
  return trimmed;
}

}  // namespace keva
