/*
 * Tests the account endpoint functions directly against a fake service: the SMS code lifetime,
 * token extraction from a login answer, how profile and balance combine into a session, and
 * login's request sequence. The fixture points KEVA_MOYA_API at the fake before it builds its
 * client. The `profile` helper flattens a session or an error into one string, so each table row
 * states its expected outcome as text.
 */
#include <gtest/gtest.h>

#include "assistant/account_endpoints.h"
#include "assistant_fixture.h"

namespace keva {
namespace {

using fakes::json_reply;
using testing::ScopedEnv;

class AccountEndpointsTest : public ::testing::Test {
 protected:
  fakes::MoyaFake fake_;
  ScopedEnv api_{"KEVA_MOYA_API", fake_.base_url()};
  // Members are initialised in declaration order, so `api_` has set the variable before the client
  // is built from it.
  MoyaClient client_ = std::move(new_moya_client()).value();

  // The session of a profile read as "phone|nickname|points", or the error's display text.
  std::string profile(const char* profile_body, const fakes::FakeReply& balance) {
    fake_.set("GET", "/api/iam/user/profile", json_reply(profile_body));
    fake_.set("GET", "/api/billing/balance", balance);
    // "13900000000" is the phone the session falls back to when the profile names none.
    Result<MoyaSession> s = fetch_moya_profile(client_, "tok", "13900000000");
    if (!s.ok()) return std::string(s.error().code()) + " " + s.error().display();
    return s->phone + "|" + s->nickname + "|" + (s->points ? std::to_string(*s->points) : "null");
  }
};

// The keys expiresIn, expires_in and ttl are tried in that order. A blank string is unreadable and
// skipped, but a readable 0 ends the search and then falls back to 300, as in the fourth row. A
// fractional 59.5 gives 60, and an empty body gives 300.
TEST_F(AccountEndpointsTest, CodeLifetimeIsTheFirstReadableKeyWhenPositive) {
  struct Case {
    const char* body;
    int64_t lifetime;
  };
  const Case cases[] = {
      {R"({"code":0,"data":{"expiresIn":120}})", 120},
      {R"({"data":{"expiresIn":0}})", 300},
      {R"({"data":{"expiresIn":-5}})", 300},
      {R"({"data":{"expiresIn":0,"expires_in":120}})", 300},
      {R"({"data":{"expiresIn":" ","expires_in":"120"}})", 120},
      {R"({"data":{"ttl":59.5}})", 60},
      {R"({"data":{"ttl":86400}})", 86400},
      {"", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fake_.set("POST", "/api/iam/sms/code", json_reply(c.body));
    EXPECT_EQ(*request_sms_code(client_, "13800138000"), c.lifetime);
  }
  EXPECT_EQ(fake_.requests().back().body, R"({"phone":"13800138000"})");
}

// A top-level token key beats jwt, and a blank one is skipped for a nested key. One object level
// down is searched, but two levels down is not found. "tokenInfo" is not a token key, a number
// becomes its decimal text, and null or arrays give none.
TEST(AccessToken, TopLevelThenOneLevelDown) {
  struct Case {
    const char* value;
    std::optional<std::string> token;
  };
  const Case cases[] = {
      {R"({"token":" t1 "})", "t1"},
      {R"({"jwt":"j","token":"t"})", "t"},
      {R"({"user":{"accessToken":"u"}})", "u"},
      {R"({"token":" ","auth":{"jwt":"a"}})", "a"},
      {R"({"tokenInfo":"x","tokens":{"access_token":"k"}})", "k"},
      {R"({"token":12345})", "12345"},
      {R"({"user":{"auth":{"token":"deep"}}})", std::nullopt},
      {"null", std::nullopt},
      {R"(["token"])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_access_token(Json::parse(c.value)), c.token) << c.value;
}

TEST_F(AccountEndpointsTest, ProfileAndBalanceMakeTheSession) {
  fakes::FakeReply down = json_reply("{}");
  // The fake drops the connection before sending any head, so the balance is unreachable.
  down.drop = fakes::FakeReply::Drop::BeforeHead;
  struct Case {
    const char* name;
    const char* profile;
    fakes::FakeReply balance;
    const char* session;
  };
  // Balance points override the profile's. A balance without a known points key, an HTTP 500, an
  // unreachable service or a refusal all keep the profile's points; only a 401 fails the whole
  // read. A numeric mobile becomes text, blank names give way to the next name key, and no points
  // anywhere gives null.
  const Case cases[] = {
      {"balance wins", R"({"data":{"phone":"13800138000","nickname":"张律师","points":10}})",
       json_reply(R"({"data":{"total":25}})"), "13800138000|张律师|25"},
      {"balance without points", R"({"data":{"points":10}})", json_reply(R"({"data":{"score":7}})"),
       "13900000000||10"},
      {"balance HTTP 500", R"({"data":{"score":10}})", json_reply("", 500), "13900000000||10"},
      {"balance unreachable", R"({"data":{"score":10}})", down, "13900000000||10"},
      {"balance refused", R"({"data":{"points":10}})", json_reply(R"({"code":1,"msg":"x"})"), "13900000000||10"},
      {"balance expired", R"({"data":{"points":10}})", json_reply("", 401),
       "unauthenticated 读取积分余额失败：登录已失效，请重新登录墨芽助手"},
      {"numeric mobile, blank names", R"({"data":{"mobile":13700000000,"nickname":" ","name":"","displayName":"李"}})",
       json_reply("{}"), "13700000000|李|null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(profile(c.profile, c.balance), c.session);
  }
}

// An empty login answer has no token, so login fails as internal before profile or balance is ever
// requested.
TEST_F(AccountEndpointsTest, LoginWithoutTokenFailsAfterTheLoginRequestOnly) {
  fake_.set("POST", "/api/iam/login", json_reply(""));
  Result<MoyaSession> s = moya_login(client_, "13800138000", "1234");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(app_error_to_json(s.error()).dump(),
            R"({"code":"internal","message":"登录成功但响应里没有访问令牌，请检查墨芽服务契约"})");
  EXPECT_EQ(fake_.requests().size(), 1u);
}

// Default fake answers: the login token tok-1 is sent as a bearer header to the balance request.
TEST_F(AccountEndpointsTest, LoginFetchesProfileAndBalanceWithItsToken) {
  Result<MoyaSession> s = moya_login(client_, "13800138000", "123456");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->token, "tok-1");
  EXPECT_EQ(s->points, 25);
  std::vector<fakes::RecordedRequest> seen = fake_.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body, R"({"code":"123456","phone":"13800138000"})");
  EXPECT_EQ(seen[1].path, "/api/iam/user/profile");
  EXPECT_EQ(seen[2].path, "/api/billing/balance");
  EXPECT_EQ(seen[2].header("Authorization"), "Bearer tok-1");
}

}  // namespace
}  // namespace keva
