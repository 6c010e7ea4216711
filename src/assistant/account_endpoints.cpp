/*
 * Implements the account requests against the 墨芽 service. Each one posts or gets through the
 * client, passes the reply through read_moya_envelope under its label, and picks fields with
 * first_string_value or first_integer_value. Login chains into fetch_moya_profile, which chains
 * into fetch_moya_balance, so a login makes three requests and yields a session only when the
 * required ones succeed. Nothing is stored here.
 */
#include "assistant/account_endpoints.h"

#include "assistant/envelope.h"
#include "util/time.h"

namespace keva {

namespace {

// Used when the reply gives no readable lifetime or a non-positive one: {"expiresIn": 0} and
// {"ttl": "abc"} both give 300.
constexpr int64_t kDefaultCodeLifetime = 300;

// One key list serves both the top level and the nested holders. first_string_value also accepts a
// number, so a numeric token comes back as its JSON text.
std::optional<std::string> token_member(const Json& value) {
  return first_string_value(value, {"token", "accessToken", "access_token", "accessTokenValue", "jwt"});
}

}  // namespace

Result<int64_t> request_sms_code(MoyaClient& client, const std::string& phone) {
  KEVA_ASSIGN_OR_RETURN(MoyaResponse response, client.post_json(client.code_path(), {{"phone", phone}}));
  KEVA_ASSIGN_OR_RETURN(Json value, read_moya_envelope(response, "发送验证码"));
  const std::optional<int64_t> lifetime = first_integer_value(value, {"expiresIn", "expires_in", "ttl"});
  return lifetime && *lifetime > 0 ? *lifetime : kDefaultCodeLifetime;
}

Result<Json> register_moya_account(MoyaClient& client, const std::string& phone, const std::string& code,
                                   const std::string& password) {
  KEVA_ASSIGN_OR_RETURN(MoyaResponse response,
                        client.post_json(client.register_path(),
                                         {{"phone", phone}, {"sms_code", code}, {"password", password}}));
  return read_moya_envelope(response, "注册");
}

std::optional<std::string> extract_access_token(const Json& value) {
  // The top level is checked first, so a token there wins over one nested under "user".
  if (auto token = token_member(value)) return token;
  // An array, string or null has no holder members to search.
  if (!value.is_object()) return std::nullopt;
  for (const char* holder : {"tokenInfo", "auth", "authentication", "tokens", "user"}) {
    auto it = value.find(holder);
    if (it == value.end()) continue;
    if (auto token = token_member(*it)) return token;
  }
  return std::nullopt;
}

Result<MoyaSession> moya_login(MoyaClient& client, const std::string& phone, const std::string& code) {
  KEVA_ASSIGN_OR_RETURN(MoyaResponse response, client.post_json("/api/iam/login", {{"phone", phone}, {"code", code}}));
  KEVA_ASSIGN_OR_RETURN(Json value, read_moya_envelope(response, "登录"));
  std::optional<std::string> token = extract_access_token(value);
  // Without a token the profile cannot be read, so the login fails even though the service
  // accepted the code.
  if (!token) return AppError::internal("登录成功但响应里没有访问令牌，请检查墨芽服务契约");
  return fetch_moya_profile(client, *token, phone);
}

Result<MoyaSession> fetch_moya_profile(MoyaClient& client, const std::string& token, const std::string& typed_phone) {
  KEVA_ASSIGN_OR_RETURN(MoyaResponse response, client.get_with_token("/api/iam/user/profile", token));
  KEVA_ASSIGN_OR_RETURN(Json profile, read_moya_envelope(response, "读取用户资料"));
  MoyaSession session;
  session.token = token;
  // The profile's own phone wins when present; the typed phone fills in only when every listed key
  // is missing or blank.
  session.phone = first_string_value(profile, {"phone", "mobile", "phoneNumber", "username"}).value_or(typed_phone);
  session.nickname = first_string_value(profile, {"nickname", "name", "displayName", "realName"}).value_or("");
  // This is only a starting value; a successful balance read below replaces it.
  session.points = first_integer_value(profile, {"points", "balance", "score", "availablePoints", "remainPoints"});
  Result<std::optional<int64_t>> balance = fetch_moya_balance(client, token);
  if (!balance.ok()) {
    // The balance is read with the same fresh token, so an Unauthorized here means that token was
    // rejected, and no session is built on it.
    if (balance.error().kind() == AppError::Kind::Unauthorized) return std::move(balance).error();
  } else if (*balance) {
    session.points = *balance;
  }
  session.updated_at = now_timestamp();
  return session;
}

Result<std::optional<int64_t>> fetch_moya_balance(MoyaClient& client, const std::string& token) {
  KEVA_ASSIGN_OR_RETURN(MoyaResponse response, client.get_with_token("/api/billing/balance", token));
  KEVA_ASSIGN_OR_RETURN(Json value, read_moya_envelope(response, "读取积分余额"));
  return first_integer_value(value, {"points", "balance", "availablePoints", "remainPoints", "total"});
}

}  // namespace keva
