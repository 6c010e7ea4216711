// The response rules of the 墨芽 assistant service: turning one response into the value it carries
// or an error whose message begins with the call's label, and the tolerant readers of its fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "assistant/moya_client.h"
#include "error.h"
#include "util/json.h"

namespace keva {

// In this order: a body longer than the client reads (kMoyaMaxReplyBytes) is Internal
// "{label}失败：服务响应超过 8 MiB 的上限，已停止读取"; a body that broke off is Internal
// "{label}失败：读取响应出错（{e}）"; status 401 or 403 is Unauthorized
// "{label}失败：登录已失效，请重新登录墨芽助手" (the body unread); another status outside 2xx is
// Internal "{label}失败：服务返回 HTTP {code} {reason}". The body is decoded as UTF-8 with U+FFFD
// for invalid bytes and trimmed: empty is the value null; not exactly one JSON value (read by
// read_outside_json, so nesting deeper than 128 levels too) is Internal
// "{label}失败：服务响应不是合法 JSON". A business code ("code", else "status") other than 0 and 200
// is a refusal "{label}失败：{message}": Unauthorized for 401 and 403, else Validation.
// Otherwise the member "data" when present (null included), else "result", else the whole value.
Result<Json> read_moya_envelope(const MoyaResponse& response, std::string_view label);

// The first of `keys` whose member is a non-blank string (returned trimmed) or a number (its JSON
// text); none when `value` is not an object or no key reads.
std::optional<std::string> first_string_value(const Json& value, std::initializer_list<std::string_view> keys);

// The first of `keys` whose member reads as a signed 64-bit integer: an integer (an unsigned one
// beyond the range gives the largest value), a number with a fraction or exponent rounded half
// away from zero and clamped, or a trimmed decimal string with an optional sign that fits.
std::optional<int64_t> first_integer_value(const Json& value, std::initializer_list<std::string_view> keys);

}  // namespace keva
