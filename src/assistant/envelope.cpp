/*
 * Decodes the service's replies. read_moya_envelope maps read failures, the HTTP status and an
 * in-body code to AppError kinds, then unwraps "data" or "result". The field pickers try their key
 * lists in order. integer_of accepts JSON integers, floats and digit strings, and clamps JSON
 * numbers to the int64 range.
 */
#include "assistant/envelope.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "outside_json.h"
#include "util/http_status.h"
#include "util/text.h"
#include "util/utf8_lossy.h"

namespace keva {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

std::optional<int64_t> integer_of(const Json& member) {
  if (member.is_number_unsigned()) {
    const uint64_t u = member.get<uint64_t>();
    // Values above INT64_MAX are clamped instead of wrapping.
    return u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
  }
  if (member.is_number_integer()) return member.get<int64_t>();
  if (member.is_number_float()) {
    // std::round rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The bounds are 2^63
    // as a double, so 9.3e18 gives kMax.
    const double rounded = std::round(member.get<double>());
    if (rounded >= 9223372036854775808.0) return kMax;
    if (rounded <= -9223372036854775808.0) return kMin;
    return static_cast<int64_t>(rounded);
  }
  if (member.is_string()) {
    const std::string text = trim(member.get<std::string>());
    std::string_view digits = text;
    bool negative = false;
    // At most one sign is allowed: " -7 " gives -7 after trimming, "+12" gives 12, and "1e3" gives
    // none.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
      if (c < '0' || c > '9') return std::nullopt;
    // Parse with the sign in place so that the most negative value fits.
    const std::string signed_text = (negative ? "-" : "") + std::string(digits);
    int64_t out = 0;
    auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), out);
    // Unlike JSON numbers, an out-of-range digit string such as "99999999999999999999" gives none
    // rather than a clamped value.
    if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> first_string_value(const Json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) return std::nullopt;
  for (std::string_view key : keys) {
    auto it = value.find(std::string(key));
    if (it == value.end()) continue;
    // A blank string lets the next key have its turn. A number is returned as its JSON text, so
    // 13800000000 gives "13800000000".
    if (it->is_string()) {
      std::string text = trim(it->get<std::string>());
      if (!text.empty()) return text;
    } else if (it->is_number()) {
      return it->dump();
    }
  }
  return std::nullopt;
}

std::optional<int64_t> first_integer_value(const Json& value, std::initializer_list<std::string_view> keys) {
  if (!value.is_object()) return std::nullopt;
  for (std::string_view key : keys) {
    auto it = value.find(std::string(key));
    if (it == value.end()) continue;
    // A member that is present but unreadable does not stop the search; the next key is tried.
    if (auto n = integer_of(*it)) return n;
  }
  return std::nullopt;
}

Result<Json> read_moya_envelope(const MoyaResponse& response, std::string_view label) {
  const std::string prefix = std::string(label) + "失败：";
  // The checks run in this order, so an oversized 401 reply reports its size, not the expired
  // login.
  if (response.too_large)
    return AppError::internal(fmt::format("{}服务响应超过 {} MiB 的上限，已停止读取", prefix, kMoyaMaxReplyBytes >> 20));
  if (response.read_error) return AppError::internal(prefix + "读取响应出错（" + *response.read_error + "）");
  const std::string text = trim(utf8_lossy(response.body));
  // 401 and 403 are checked before the other non-2xx codes so that they become Unauthorized rather
  // than Internal.
  if (response.status == 401 || response.status == 403)
    return AppError::unauthorized(prefix + "登录已失效，请重新登录墨芽助手");
  if (response.status < 200 || response.status > 299)
    return AppError::internal(prefix + "服务返回 HTTP " + http_status_text(response.status));
  // An empty 2xx body succeeds with null, and the callers' pickers then find nothing in it.
  if (text.empty()) return Json(nullptr);
  std::optional<OutsideJson> read = read_outside_json(text);
  if (!read) return AppError::internal(prefix + "服务响应不是合法 JSON");
  Json& value = read->value;
  // Both 0 and 200 mean success. {"code": 500, "msg": "x"} under the label 注册 gives Validation
  // "注册失败：x".
  if (auto code = first_integer_value(value, {"code", "status"}); code && *code != 0 && *code != 200) {
    const std::string message =
        first_string_value(value, {"message", "msg", "error", "errorMessage"}).value_or("服务端未说明原因");
    if (*code == 401 || *code == 403) return AppError::unauthorized(prefix + message);
    return validation_error(prefix + message);
  }
  if (value.is_object()) {
    // "data" wins over "result", and a present "data": null is returned as null.
    if (auto it = value.find("data"); it != value.end()) return std::move(*it);
    if (auto it = value.find("result"); it != value.end()) return std::move(*it);
  }
  return std::move(value);
}

}  // namespace keva
