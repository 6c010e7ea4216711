/*
 * Drives the assistant account commands (login, register, logout, send code, session) through
 * `call` against a fake service and checks four things: the exact reply text, the requests the
 * fake recorded, the session file under the workspace, and the in-memory assistant state. Each
 * test gets a new `AssistantWorkspace`, whose KEVA_MOYA_API names the fake. `seed_state` and
 * `save_moya_session` stand in for an earlier login, so failures can be shown to leave the old
 * token, nickname and history line in place. Input checks are expected to reject bad values before
 * any request is sent.
 */
#include <gtest/gtest.h>

#include "assistant/session_file.h"
#include "assistant_fixture.h"
#include "util/text.h"

namespace keva {
namespace {

namespace fs = std::filesystem;
using fakes::json_reply;
using testing::ScopedEnv;

// The session reply produced by the fake's default login, profile and balance answers; it has no
// token field.
constexpr const char* kLoggedIn = R"({"loggedIn":true,"phone":"13800138000","nickname":"张律师","points":25})";
// A logged-out reply keeps every key, with empty strings and null points rather than missing
// fields.
constexpr const char* kLoggedOut = R"({"loggedIn":false,"phone":"","nickname":"","points":null})";

class AccountCommandsTest : public testing::AssistantWorkspace {
 protected:
  // Puts a session and one chat line in memory, as an earlier login and chat would.
  void seed_state(const std::string& token = "tok-old") {
    // `with` runs the lambda on the shared state and returns a result; the ASSERT stops the test
    // if that access fails.
    ASSERT_TRUE(state_.assistant_state
                    .with([&](AssistantState& a) {
                      // The "tok-old" token and the "旧" nickname let later checks tell whether
                      // this earlier session survived a command.
                      a.session = MoyaSession{token, "13900000000", "旧", 1, "2025-01-01T00:00:00.000Z"};
                      // One line of history, so a size of 0 means a command emptied it and a size
                      // of 1 means it was kept.
                      a.history.push_back({"id", "user", "你好", "2025-01-01T00:00:00.000Z"});
                    })
                    .ok());
  }
  size_t history_size() {
    return *state_.assistant_state.with([](AssistantState& a) { return a.history.size(); });
  }
  // Request paths in the order the fake received them, so tests can assert the exact sequence of
  // calls.
  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const fakes::RecordedRequest& r : fake_.requests()) out.push_back(r.path);
    return out;
  }
};

TEST_F(AccountCommandsTest, PhoneThenCodeAreCheckedBeforeAnyRequest) {
  struct Case {
    const char* phone;
    const char* code;
    const char* message;  // null: accepted
  };
  // The first two rows pass: surrounding ASCII and ideographic spaces are trimmed, and codes of 4
  // and 6 digits are accepted. The phone rows reject a wrong second digit, 10 or 12 digits, inner
  // spaces or dashes, full-width digits and a country prefix. Codes of 3 or 7 digits or with a
  // letter fail. The "23800138000","12" row has both values bad and expects the phone message, so
  // the phone is checked first.
  const Case cases[] = {
      {" 13800138000\u3000", " 1234 ", nullptr},
      {"19912345678", "123456", nullptr},
      {"12800138000", "1234", "手机号格式不正确"},
      {"1380013800", "1234", "手机号格式不正确"},
      {"138001380001", "1234", "手机号格式不正确"},
      {"138 0013 8000", "1234", "手机号格式不正确"},
      {"138-0013-8000", "1234", "手机号格式不正确"},
      {"１３８００１３８０００", "1234", "手机号格式不正确"},
      {"+8613800138000", "1234", "手机号格式不正确"},
      {"23800138000", "12", "手机号格式不正确"},
      {"13800138000", "123", "验证码格式不正确"},
      {"13800138000", "1234567", "验证码格式不正确"},
      {"13800138000", "12a4", "验证码格式不正确"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone);
    // Clearing per case makes the empty-requests check below reflect only this case.
    fake_.clear_requests();
    testing::Answer a = call("assistant_login", {{"phone", c.phone}, {"code", c.code}});
    if (!c.message) {
      EXPECT_EQ(a.text(), std::string("ok ") + kLoggedIn);
      // The body carries the trimmed values with keys in sorted order, code before phone.
      EXPECT_EQ(fake_.requests().at(0).body, R"({"code":")" + trim(c.code) + R"(","phone":")" + trim(c.phone) + "\"}");
    } else {
      EXPECT_EQ(a.text(), std::string(R"(err {"code":"validation","message":")") + c.message + "\"}");
      EXPECT_TRUE(fake_.requests().empty());
    }
  }
}

// The fake's login answer carries token tok-1. After the call the file holds it, and the seeded
// history line is gone.
TEST_F(AccountCommandsTest, LoginWritesTheFileThenReplacesSessionAndEmptiesHistory) {
  seed_state();
  EXPECT_EQ(call("assistant_login", {{"phone", "13800138000"}, {"code", "123456"}}).text(),
            std::string("ok ") + kLoggedIn);
  // Login, then profile, then balance, each exactly once.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/iam/login", "/api/iam/user/profile", "/api/billing/balance"}));
  EXPECT_EQ(history_size(), 0u);
  EXPECT_EQ(load_moya_session(root())->token, "tok-1");
  EXPECT_EQ(call("assistant_session").text(), std::string("ok ") + kLoggedIn);
}

TEST_F(AccountCommandsTest, FailedLoginsChangeNothing) {
  struct Case {
    const char* name;
    const char* path;
    fakes::FakeReply reply;
    const char* error;
  };
  // Each case breaks one of the three requests. A service refusal code maps to validation, a 401
  // to unauthenticated, and a 503 to internal with the HTTP status text in the message.
  const Case cases[] = {
      {"refused code", "/api/iam/login", json_reply(R"({"code":1001,"message":"验证码错误"})"),
       R"({"code":"validation","message":"登录失败：验证码错误"})"},
      {"balance expired", "/api/billing/balance", json_reply("", 401),
       R"({"code":"unauthenticated","message":"读取积分余额失败：登录已失效，请重新登录墨芽助手"})"},
      {"profile down", "/api/iam/user/profile", json_reply("", 503),
       R"({"code":"internal","message":"读取用户资料失败：服务返回 HTTP 503 Service Unavailable"})"},
  };
  seed_state();
  // The file holds the old token, so a failed login can be seen not to overwrite it.
  ASSERT_TRUE(save_moya_session(root(), MoyaSession{"tok-old", "1", "", 1, "u"}).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the fake's default answers, so only `c.path` fails and the earlier
    // requests succeed.
    fake_.reset();
    // Login is a POST; profile and balance are GETs.
    fake_.set(c.path == std::string("/api/iam/login") ? "POST" : "GET", c.path, c.reply);
    EXPECT_EQ(call("assistant_login", {{"phone", "13800138000"}, {"code", "1234"}}).text(), std::string("err ") + c.error);
    EXPECT_EQ(history_size(), 1u);
    EXPECT_EQ(load_moya_session(root())->token, "tok-old");
  }
  // An unwritable session file: the service said yes, yet memory keeps the old session.
  fake_.reset();
  // A non-empty directory in the session file's place cannot be replaced by a file, so writing the
  // session fails.
  fs::remove(session_file_path(root()));
  fs::create_directories(session_file_path(root()) / "x");
  testing::Answer a = call("assistant_login", {{"phone", "13800138000"}, {"code", "1234"}});
  EXPECT_EQ(a.value()["code"], "io");
  // The service accepted the code, but the failed write leaves the old nickname in memory.
  EXPECT_EQ(call("assistant_session").value()["nickname"], "旧");
}

TEST_F(AccountCommandsTest, RegistrationSendsThePasswordAsTypedAndLogsIn) {
  // " 12345" is six characters including its leading space; the password passes the length check
  // only because it is not trimmed, unlike phone and code.
  EXPECT_EQ(call("assistant_register", {{"phone", "13800138000"}, {"code", "1234"}, {"password", " 12345"}}).text(),
            std::string("ok ") + kLoggedIn);
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/iam/register", "/api/iam/user/profile", "/api/billing/balance"}));
  // The register body names the code `sms_code`, not `code` as login does.
  EXPECT_EQ(fake_.requests()[0].body, R"({"password":" 12345","phone":"13800138000","sms_code":"1234"})");
  // The token from the register answer is used for the profile read without a separate login.
  EXPECT_EQ(fake_.requests()[1].header("Authorization"), "Bearer tok-reg");
  EXPECT_EQ(load_moya_session(root())->token, "tok-reg");

  // No token in the answer: a login with the same phone and code follows.
  fake_.reset();
  fake_.set("POST", "/api/iam/register", json_reply(R"({"code":0,"data":{"userId":7}})"));
  // Six Chinese characters count as six, which meets the minimum.
  EXPECT_EQ(call("assistant_register", {{"phone", "13800138000"}, {"code", "1234"}, {"password", "六个汉字密码"}}).text(),
            std::string("ok ") + kLoggedIn);
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/iam/register", "/api/iam/login", "/api/iam/user/profile",
                                               "/api/billing/balance"}));

  fake_.reset();
  fake_.set("POST", "/api/iam/register", json_reply(R"({"code":0})"));
  // The account was created but the follow-up login gets a 401. The reply is an internal error
  // that embeds the login message and tells the user to log in with that phone.
  fake_.set("POST", "/api/iam/login", json_reply("", 401));
  EXPECT_EQ(call("assistant_register", {{"phone", "13800138000"}, {"code", "1234"}, {"password", "123456"}}).text(),
            R"(err {"code":"internal","message":"账号已注册，但自动登录失败（登录失败：登录已失效，请重新登录墨芽助手），请用该手机号登录"})");
}

// The check order is phone, code, service address, then password. With everything bad the phone
// message wins. With a bad KEVA_MOYA_API the address error beats the short-password error, so the
// client is built before the password is checked.
TEST_F(AccountCommandsTest, RegistrationChecksPhoneCodeClientThenPassword) {
  const Json short_password = {{"phone", "13800138000"}, {"code", "1234"}, {"password", "12345"}};
  EXPECT_EQ(err("assistant_register", short_password).dump(), R"({"code":"validation","message":"密码至少 6 位"})");
  EXPECT_EQ(err("assistant_register", {{"phone", "1"}, {"code", "1"}, {"password", "1"}})["message"], "手机号格式不正确");
  EXPECT_TRUE(fake_.requests().empty());
  ScopedEnv api("KEVA_MOYA_API", "moya.example");
  EXPECT_EQ(err("assistant_register", short_password)["message"], "墨芽服务地址必须以 http:// 或 https:// 开头");
}

TEST_F(AccountCommandsTest, LogoutRemovesFileAndForgetsSessionAndHistory) {
  seed_state();
  ASSERT_TRUE(save_moya_session(root(), MoyaSession{"tok-old", "1", "", 1, "u"}).ok());
  EXPECT_EQ(call("assistant_logout").text(), "ok null");
  EXPECT_FALSE(fs::exists(session_file_path(root())));
  EXPECT_EQ(history_size(), 0u);
  // Unknown parameters are ignored.
  EXPECT_EQ(call("assistant_session", {{"ignored", 1}}).text(), std::string("ok ") + kLoggedOut);
  // A second logout with no session still answers ok, and logout sends nothing to the service.
  EXPECT_EQ(call("assistant_logout").text(), "ok null");
  EXPECT_TRUE(fake_.requests().empty());

  // A file that cannot be removed keeps the user logged in.
  seed_state();
  // The session path becomes a non-empty directory, which removal refuses; logout then reports io
  // and keeps both session and history.
  fs::create_directories(session_file_path(root()) / "x");
  EXPECT_EQ(call("assistant_logout").value()["code"], "io");
  EXPECT_EQ(history_size(), 1u);
  EXPECT_EQ(call("assistant_session").value()["loggedIn"], true);
}

TEST_F(AccountCommandsTest, SendCodeRepliesTheLifetimeAndKeepsNothing) {
  // A string lifetime "120" comes back as the integer 120.
  fake_.set("POST", "/api/iam/sms/code", json_reply(R"({"data":{"expires_in":"120"}})"));
  EXPECT_EQ(call("assistant_send_code", {{"phone", " 13800138000 "}}).text(), R"(ok {"expiresIn":120})");
  EXPECT_EQ(fake_.requests().at(0).body, R"({"phone":"13800138000"})");
  EXPECT_EQ(call("assistant_send_code", {{"phone", "12"}}).text(),
            R"(err {"code":"validation","message":"手机号格式不正确"})");
  // A missing phone parameter fails.
  EXPECT_EQ(call("assistant_send_code", {}).ok, false);
  EXPECT_EQ(call("assistant_session").text(), std::string("ok ") + kLoggedOut);
  // Sending a code leaves no session in memory and creates no assistant folder in the workspace.
  EXPECT_FALSE(fs::exists(root() / "assistant"));
}

TEST_F(AccountCommandsTest, TheTokenNeverReachesAReply) {
  // The token is also placed in the phone field. The reply phone is the one typed, so the phone in
  // the login answer is not used.
  fake_.set("POST", "/api/iam/login", json_reply(R"({"data":{"token":"secret-token-xyz","phone":"secret-token-xyz"}})"));
  fake_.set("GET", "/api/iam/user/profile", json_reply(R"({"data":{"nickname":"n"}})"));
  testing::Answer a = call("assistant_login", {{"phone", "13800138000"}, {"code", "1234"}});
  EXPECT_EQ(a.text(), R"(ok {"loggedIn":true,"phone":"13800138000","nickname":"n","points":25})");
  // The whole session reply is searched for any trace of the token.
  EXPECT_EQ(call("assistant_session").json.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace keva
