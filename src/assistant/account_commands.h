// The account commands of the assistant: asking for an SMS code, logging in, registering, telling
// who is logged in, and logging out. The three that reach the service run as tasks; none holds
// the assistant lock across a request or the session file's write.
#pragma once

#include <string>

#include "app_state.h"
#include "error.h"
#include "util/json.h"

namespace keva {

// The phone trimmed: 11 ASCII digits, "1" then "3" to "9"; else Validation "手机号格式不正确".
Result<std::string> check_phone_number(const std::string& phone);

// The SMS code trimmed: 4 to 6 ASCII digits; else Validation "验证码格式不正确".
Result<std::string> check_sms_code(const std::string& code);

// The password as typed: at least 6 characters; else Validation "密码至少 6 位".
Status check_password(const std::string& password);

// {"expiresIn": the code's lifetime in seconds}. Checks the phone, then builds the client, then
// asks the service; keeps nothing.
Result<Json> assistant_send_code(const std::string& phone);

// Checks phone and code, builds the client, logs in (login, profile, balance), writes the session
// file, then under the lock empties the chat history and installs the session. Replies the
// AssistantStatus. Any failure before the file is written leaves everything as it was.
Result<Json> assistant_login(AppState& state, const std::string& phone, const std::string& code);

// Checks phone and code, builds the client, checks the password, registers; with a token in the
// answer reads profile and balance, without one logs in with the same phone and code (a failure
// of that is Internal "账号已注册，但自动登录失败（{e}），请用该手机号登录"). Then as assistant_login.
Result<Json> assistant_register(AppState& state, const std::string& phone, const std::string& code,
                                const std::string& password);

// The AssistantStatus of the current session.
Result<Json> assistant_session(AppState& state);

// Removes the session file (Io when that fails, and then nothing else changes), then under the
// lock forgets the session and empties the chat history. Replies null; no request is made.
Result<Json> assistant_logout(AppState& state);

}  // namespace keva
