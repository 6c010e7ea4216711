// The five account calls of the 墨芽 assistant service: SMS code, registration, login, profile and
// points balance. Each sends one request through a MoyaClient, reads the answer with the envelope
// rules under its Chinese label, and picks its fields by fixed lists of key names. They change no
// local state: saving a session is the commands' work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app_state.h"
#include "assistant/moya_client.h"
#include "error.h"
#include "util/json.h"

namespace keva {

// POST {"phone"} to the SMS-code path (label 发送验证码). The code's lifetime in seconds: the first
// of expiresIn, expires_in, ttl that reads, or 300 when none reads or it is not positive.
Result<int64_t> request_sms_code(MoyaClient& client, const std::string& phone);

// POST {"password","phone","sms_code"} to the registration path (label 注册); the envelope value.
Result<Json> register_moya_account(MoyaClient& client, const std::string& phone, const std::string& code,
                                   const std::string& password);

// The access token of a login or registration value: the first of token, accessToken,
// access_token, accessTokenValue, jwt at the top, then inside tokenInfo, auth, authentication,
// tokens, user (one level down only).
std::optional<std::string> extract_access_token(const Json& value);

// POST {"code","phone"} to /api/iam/login (label 登录), then fetch_moya_profile with its token.
// Internal "登录成功但响应里没有访问令牌，请检查墨芽服务契约" when the answer holds no token.
Result<MoyaSession> moya_login(MoyaClient& client, const std::string& phone, const std::string& code);

// GET /api/iam/user/profile (label 读取用户资料), then the balance: its points win over the
// profile's; an Unauthorized balance fails the whole call, any other balance failure is dropped.
// The phone falls back to `typed_phone`, the nickname to "". updatedAt is now.
Result<MoyaSession> fetch_moya_profile(MoyaClient& client, const std::string& token, const std::string& typed_phone);

// GET /api/billing/balance (label 读取积分余额): the first of points, balance, availablePoints,
// remainPoints, total that reads, or none.
Result<std::optional<int64_t>> fetch_moya_balance(MoyaClient& client, const std::string& token);

}  // namespace keva
