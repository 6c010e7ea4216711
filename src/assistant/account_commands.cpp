/*
 * Assistant account commands check their input locally first (phone number, SMS code, password),
 * then reach the service through a new client. Only a successful login or registration writes the
 * session file and then installs the session in memory with the chat history cleared. Session and
 * logout work on the state under its guarded lock. Logout removes the file before clearing memory,
 * so a failed removal leaves the in-memory session in place.
 */
#include "assistant/account_commands.h"

#include "assistant/account_endpoints.h"
#include "assistant/assistant_status.h"
#include "assistant/moya_client.h"
#include "assistant/session_file.h"
#include "util/text.h"

namespace keva {

namespace {

bool all_ascii_digits(const std::string& text) {
  // Empty text counts as all digits; each caller checks the length first.
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Writes the session file, then installs the session in memory with an empty history; the
// status of the new session.
Result<Json> install_session(AppState& state, const MoyaSession& session) {
  // The file is written before memory changes, so a failed write leaves the old session and
  // history untouched.
  KEVA_TRY(save_moya_session(state.root, session));
  return state.assistant_state.with([&](AssistantState& assistant) {
    assistant.history.clear();
    assistant.session = session;
    return write_assistant_status_json(assistant.session);
  });
}

}  // namespace

Result<std::string> check_phone_number(const std::string& phone) {
  std::string trimmed = trim(phone);
  // For example, " 13800138000 " trims to 11 digits beginning "13" and passes, while a number
  // beginning "12" fails because the second digit must be 3 to 9.
  if (trimmed.size() != 11 || !all_ascii_digits(trimmed) || trimmed[0] != '1' || trimmed[1] < '3')
    return validation_error("手机号格式不正确");
  return trimmed;
}

Result<std::string> check_sms_code(const std::string& code) {
  std::string trimmed = trim(code);
  if (trimmed.size() < 4 || trimmed.size() > 6 || !all_ascii_digits(trimmed)) return validation_error("验证码格式不正确");
  return trimmed;
}

Status check_password(const std::string& password) {
  // Counted in characters rather than bytes, and without trimming, so six CJK characters or six
  // spaces pass.
  if (char_count(password) < 6) return validation_error("密码至少 6 位");
  return {};
}

Result<Json> assistant_send_code(const std::string& phone) {
  KEVA_ASSIGN_OR_RETURN(std::string checked, check_phone_number(phone));
  KEVA_ASSIGN_OR_RETURN(MoyaClient client, new_moya_client());
  KEVA_ASSIGN_OR_RETURN(int64_t lifetime, request_sms_code(client, checked));
  Json reply = Json::object();
  reply["expiresIn"] = lifetime;
  return reply;
}

Result<Json> assistant_login(AppState& state, const std::string& phone, const std::string& code) {
  KEVA_ASSIGN_OR_RETURN(std::string checked_phone, check_phone_number(phone));
  KEVA_ASSIGN_OR_RETURN(std::string checked_code, check_sms_code(code));
  KEVA_ASSIGN_OR_RETURN(MoyaClient client, new_moya_client());
  KEVA_ASSIGN_OR_RETURN(MoyaSession session, moya_login(client, checked_phone, checked_code));
  return install_session(state, session);
}

Result<Json> assistant_register(AppState& state, const std::string& phone, const std::string& code,
                                const std::string& password) {
  KEVA_ASSIGN_OR_RETURN(std::string checked_phone, check_phone_number(phone));
  KEVA_ASSIGN_OR_RETURN(std::string checked_code, check_sms_code(code));
  KEVA_ASSIGN_OR_RETURN(MoyaClient client, new_moya_client());
  // The password is checked only after the client is built, so a client failure is reported before
  // a short password.
  KEVA_TRY(check_password(password));
  KEVA_ASSIGN_OR_RETURN(Json registered, register_moya_account(client, checked_phone, checked_code, password));
  const std::optional<std::string> token = extract_access_token(registered);
  // With a token from registration, the profile is fetched with it; without one, a plain login
  // with the same phone and code is tried.
  Result<MoyaSession> session =
      token ? fetch_moya_profile(client, *token, checked_phone) : moya_login(client, checked_phone, checked_code);
  // A profile fetch failure keeps its own error. A failed fallback login becomes an Internal error
  // that says the account exists and asks the user to log in.
  if (!session.ok() && token) return std::move(session).error();
  if (!session.ok())
    return AppError::internal("账号已注册，但自动登录失败（" + session.error().display() + "），请用该手机号登录");
  return install_session(state, *session);
}

Result<Json> assistant_session(AppState& state) {
  return state.assistant_state.with([](AssistantState& assistant) { return write_assistant_status_json(assistant.session); });
}

Result<Json> assistant_logout(AppState& state) {
  KEVA_TRY(remove_moya_session_file(state.root));
  KEVA_TRY(state.assistant_state.with([](AssistantState& assistant) {
    assistant.session.reset();
    assistant.history.clear();
  }));
  return Json(nullptr);
}

}  // namespace keva
