/*
 * Tests the HTTP client of the Moya service and the reader of its reply envelopes. It covers how
 * the base address and endpoint paths come from the environment, the exact bytes and headers sent,
 * and how HTTP statuses and JSON business codes become values or errors. It also covers the size
 * and depth limits shared by every call that uses the service, how transport failures are classed,
 * and proxy and cross-origin redirect behaviour, along with small readers for integers, strings,
 * status texts and lossy UTF-8. The fixture points KEVA_MOYA_API at a local fake and unsets both
 * path variables so their defaults apply.
 */
#include <gtest/gtest.h>

#include <functional>

#include "assistant/account_endpoints.h"
#include "assistant/envelope.h"
#include "assistant/moya_client.h"
#include "assistant_fixture.h"
#include "util/http_status.h"
#include "util/utf8_lossy.h"

namespace keva {
namespace {

using fakes::FakeReply;
using fakes::json_reply;
using testing::ScopedEnv;

// "ok <compact value>" or "err <code> <message>".
std::string outcome(const Result<Json>& r) {
  if (r.ok()) return "ok " + r->dump();
  return std::string("err ") + r.error().code() + " " + r.error().display();
}

class MoyaClientTest : public ::testing::Test {
 protected:
  fakes::MoyaFake fake_;
  ScopedEnv api_{"KEVA_MOYA_API", fake_.base_url()};
  ScopedEnv code_path_{"KEVA_MOYA_CODE_PATH", std::nullopt};
  ScopedEnv register_path_{"KEVA_MOYA_REGISTER_PATH", std::nullopt};

  // new_moya_client reads the environment each time it is called, so every test sees the variables
  // set at that moment. value() assumes the address is acceptable.
  MoyaClient client() { return std::move(new_moya_client()).value(); }
  // One GET of `path` with a token, read with the label 登录.
  std::string get(const std::string& path = "/api/iam/user/profile") {
    MoyaClient c = client();
    Result<MoyaResponse> response = c.get_with_token(path, "tok-secret");
    // Transport failures are formatted like envelope errors, as code then display text, so one
    // expected string can cover either.
    if (!response.ok()) return std::string("err ") + response.error().code() + " " + response.error().display();
    return outcome(read_moya_envelope(*response, "登录"));
  }
};

TEST(MoyaClientAddress, BaseAddressIsTrimmedCheckedAndLosesEverySlash) {
  struct Case {
    const char* given;
    const char* base;  // null: refused
  };
  const Case cases[] = {
      {"", nullptr},
      {" \u3000 ", nullptr},
      {"HTTPS://moya.example", nullptr},
      {"ftp://moya.example", nullptr},
      {"https:/", nullptr},
      {"https://", "https:"},
      {"http://", "http:"},
      {" http://127.0.0.1:9/// ", "http://127.0.0.1:9"},
      {"https://moya.example/api/", "https://moya.example/api"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    Result<MoyaClient> client = build_moya_client(c.given);
    if (!c.base) {
      ASSERT_FALSE(client.ok());
      EXPECT_EQ(app_error_to_json(client.error()).dump(),
                R"({"code":"validation","message":"墨芽服务地址必须以 http:// 或 https:// 开头"})");
    } else {
      ASSERT_TRUE(client.ok());
      EXPECT_EQ(client->base(), c.base);
    }
  }
}

TEST(MoyaClientAddress, EnvironmentIsReadForEveryClient) {
  {
    // With the variable unset the default base is used. An empty value does not fall back to the
    // default; it is refused.
    ScopedEnv api("KEVA_MOYA_API", std::nullopt);
    EXPECT_EQ(new_moya_client()->base(), std::string(kMoyaDefaultBase));
  }
  {
    ScopedEnv api("KEVA_MOYA_API", "");
    EXPECT_EQ(new_moya_client().error().display(), "墨芽服务地址必须以 http:// 或 https:// 开头");
  }
  ScopedEnv api("KEVA_MOYA_API", "http://a.example/");
  // A blank code path falls back to the default path. The register path is trimmed, but no leading
  // slash is added to it.
  ScopedEnv code("KEVA_MOYA_CODE_PATH", "  ");
  ScopedEnv reg("KEVA_MOYA_REGISTER_PATH", " v2/register ");
  Result<MoyaClient> client = new_moya_client();
  EXPECT_EQ(client->base(), "http://a.example");
  EXPECT_EQ(client->code_path(), "/api/iam/sms/code");
  EXPECT_EQ(client->register_path(), "v2/register");
}

TEST_F(MoyaClientTest, RequestsCarryExactBytesAndHeaders) {
  MoyaClient c = client();
  ASSERT_TRUE(c.post_json("/api/iam/login", {{"phone", "13800138000"}, {"code", "123456"}}).ok());
  ASSERT_TRUE(c.post_json("/api/feedback", {{"type", "bug"}, {"content", "界面卡住了"}}, std::string("tok-1")).ok());
  ASSERT_TRUE(c.get_with_token("/api/billing/balance", "tok-1").ok());
  std::vector<fakes::RecordedRequest> seen = fake_.requests();
  ASSERT_EQ(seen.size(), 3u);

  // Keys in a JSON body come out alphabetically. Only calls given a token carry Authorization. A
  // GET has an empty body and no Content-Type.
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/iam/login");
  EXPECT_EQ(seen[0].body, R"({"code":"123456","phone":"13800138000"})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(seen[0].has_header("Authorization"));
  EXPECT_EQ(seen[1].body, R"({"content":"界面卡住了","type":"bug"})");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(seen[2].method, "GET");
  EXPECT_EQ(seen[2].body, "");
  EXPECT_EQ(seen[2].header("Authorization"), "Bearer tok-1");
  EXPECT_FALSE(seen[2].has_header("Content-Type"));
  // Every request carries the same User-Agent and Accept headers, with neither Expect nor
  // Accept-Encoding, so the reply bytes arrive unencoded.
  for (const fakes::RecordedRequest& r : seen) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(r.header("User-Agent"), "KevaLedger/0.1 (desktop)");
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_FALSE(r.has_header("Expect"));
    EXPECT_FALSE(r.has_header("Accept-Encoding"));
  }
}

TEST_F(MoyaClientTest, LargeBodiesAreSentWithoutWaitingForContinue) {
  MoyaClient c = client();
  const std::string content(2000, 'x');
  // A 2000-byte body still goes out in a single request without an Expect header, and the fake
  // records it complete.
  ASSERT_TRUE(c.post_json("/api/feedback", {{"content", content}}, std::string("t")).ok());
  EXPECT_FALSE(fake_.requests().at(0).has_header("Expect"));
  EXPECT_EQ(fake_.requests().at(0).body, R"({"content":")" + content + R"("})");
}

TEST_F(MoyaClientTest, EnvelopeOutcomes) {
  struct Case {
    const char* name;
    FakeReply reply;
    const char* expected;
  };
  auto with_type = [](FakeReply r, const char* type) {
    r.content_type = type;
    return r;
  };
  // The HTTP status is checked first. 401 and 403 are unauthenticated whatever the body says. Any
  // other status outside 2xx is internal and reports its reason phrase. Any 2xx status, 203
  // included, has its body read. An empty or blank body gives null. Otherwise the body must be a
  // single JSON value with nothing after it. A code of 0 or 200, given as a number or as text,
  // means success. Halves round away from zero, so -0.5 becomes -1, a refusal. A code that is not
  // numeric leaves the decision to "status". A business 401 is unauthenticated. Other refusals are
  // validation errors whose reason is the first usable text among message, msg and error. The
  // value is "data" if present, even when null, then "result", then the whole reply. The declared
  // charset is ignored, and broken bytes are replaced.
  const Case cases[] = {
      {"401 ignores the body", json_reply(R"({"code":1,"message":"验证码错误"})", 401),
       "err unauthenticated 登录失败：登录已失效，请重新登录墨芽助手"},
      {"403", json_reply("", 403), "err unauthenticated 登录失败：登录已失效，请重新登录墨芽助手"},
      {"502", json_reply(R"({"code":0})", 502), "err internal 登录失败：服务返回 HTTP 502 Bad Gateway"},
      {"203 is a success", json_reply(R"({"code":0,"data":7})", 203), "ok 7"},
      {"599", json_reply("", 599), "err internal 登录失败：服务返回 HTTP 599 <unknown status code>"},
      {"404", json_reply("not here", 404), "err internal 登录失败：服务返回 HTTP 404 Not Found"},
      {"204 empty", json_reply("", 204), "ok null"},
      {"blank body", json_reply(" \r\n\u3000", 200), "ok null"},
      {"not JSON", json_reply("<html>", 200), "err internal 登录失败：服务响应不是合法 JSON"},
      {"trailing text", json_reply(R"({"code":0} x)", 200), "err internal 登录失败：服务响应不是合法 JSON"},
      {"business 401", json_reply(R"({"code":401,"message":" 令牌过期 "})"), "err unauthenticated 登录失败：令牌过期"},
      {"business refusal", json_reply(R"({"code":-1,"msg":"","error":"验证码已使用"})"),
       "err validation 登录失败：验证码已使用"},
      {"refusal without reason", json_reply(R"({"code":"500","message":" ","error":{"x":1}})"),
       "err validation 登录失败：服务端未说明原因"},
      {"numeric message", json_reply(R"({"code":7,"msg":42})"), "err validation 登录失败：42"},
      {"code as text 200", json_reply(R"({"code":"200","data":{"a":1}})"), R"(ok {"a":1})"},
      {"code 200.0", json_reply(R"({"code":200.0,"data":1})"), "ok 1"},
      {"code 0 beats status", json_reply(R"({"code":0,"status":500,"data":2})"), "ok 2"},
      {"code OK leaves it to status", json_reply(R"({"code":"OK","status":500,"msg":"忙"})"),
       "err validation 登录失败：忙"},
      {"0.4 rounds to success", json_reply(R"({"code":0.4,"data":3})"), "ok 3"},
      {"-0.5 rounds to a refusal", json_reply(R"({"code":-0.5})"), "err validation 登录失败：服务端未说明原因"},
      {"data null wins over result", json_reply(R"({"data":null,"result":{"a":1}})"), "ok null"},
      {"result", json_reply(R"({"result":{"a":1}})"), R"(ok {"a":1})"},
      {"whole object", json_reply(R"({"token":"t"})"), R"(ok {"token":"t"})"},
      {"array", json_reply(R"([1,{"code":5}])"), R"(ok [1,{"code":5}])"},
      {"string", json_reply(R"("hi")"), R"(ok "hi")"},
      {"declared charset is ignored", with_type(json_reply("{\"data\":\"a\xff\xe4\xb8\"}"), "application/json; charset=gbk"),
       "ok \"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.set("GET", "/api/iam/user/profile", c.reply);
    EXPECT_EQ(get(), c.expected);
  }
}

// Every call of the service reads its reply the same way: a reply nesting 100,000 levels deep or
// longer than 8 MiB is refused with that call's own text; one 100 levels deep or of 8 MiB exactly
// is taken as usual.
class EveryServiceCallTest : public testing::AssistantWorkspace {
 protected:
  void log_in() {
    ASSERT_TRUE(state_.assistant_state
                    .with([](AssistantState& a) { a.session = MoyaSession{"tok-1", "138", "n", 1, "u"}; })
                    .ok());
  }
};

// Each case names an endpoint, the data its usual reply carries, a way to trigger the call through
// the tools, and the texts expected when the reply is refused or taken.
TEST_F(EveryServiceCallTest, DeepOrLongRepliesAreRefusedWithTheCallsOwnText) {
  const Json phone_code = {{"phone", "13800138000"}, {"code", "1234"}};
  const std::string logged_in = R"(ok {"loggedIn":true,"phone":"13800138000","nickname":"张律师","points":25})";
  // Builds the error envelope a tool returns when the reply under `label` fails to parse.
  auto refused = [](const char* label) {
    return std::string(R"(err {"code":"internal","message":")") + label + "失败：服务响应不是合法 JSON\"}";
  };
  struct Case {
    const char* method;
    const char* path;
    const char* data;  // the usual "data" of the reply, an object
    std::function<std::string()> run;
    std::string when_refused;
    std::string when_taken;
  };
  // A refusal for length: the same call's text with other words after "失败：".
  auto too_large = [](std::string refusal) {
    const std::string_view depth = "服务响应不是合法 JSON";
    return refusal.replace(refusal.find(depth), depth.size(), "服务响应超过 8 MiB 的上限，已停止读取");
  };
  const Case cases[] = {
      {"POST", "/api/iam/sms/code", R"({"expiresIn":120})",
       [&] { return call("assistant_send_code", {{"phone", "13800138000"}}).text(); }, refused("发送验证码"),
       R"(ok {"expiresIn":120})"},
      {"POST", "/api/iam/register", R"({"token":"tok-reg"})",
       [&] {
         return call("assistant_register", {{"phone", "13800138000"}, {"code", "1234"}, {"password", "123456"}}).text();
       },
       refused("注册"), logged_in},
      {"POST", "/api/iam/login", R"({"token":"tok-1"})", [&] { return call("assistant_login", phone_code).text(); },
       refused("登录"), logged_in},
      {"GET", "/api/iam/user/profile", R"({"phone":"13800138000","nickname":"张律师","points":10})",
       [&] { return call("assistant_login", phone_code).text(); }, refused("读取用户资料"), logged_in},
      // A login drops a balance it cannot read; the reader's own text shows on its own.
      {"GET", "/api/billing/balance", R"({"points":25})",
       [&] {
         MoyaClient client = std::move(new_moya_client()).value();
         Result<std::optional<int64_t>> points = fetch_moya_balance(client, "tok-1");
         if (!points.ok()) return std::string("err ") + points.error().code() + " " + points.error().display();
         return "ok " + (*points ? std::to_string(**points) : "none");
       },
       "err internal 读取积分余额失败：服务响应不是合法 JSON", "ok 25"},
      {"POST", "/api/feedback", R"({"id":"fb-1"})",
       [&] {
         // Puts a session in place before each run so the submission tries to sync. A refused
         // reply only changes the message, because the submission itself still succeeds.
         log_in();
         Json reply = call("feedback_submit", {{"type", "bug"}, {"content", "打开材料时程序没反应"}}).value();
         return reply["message"].get<std::string>();
       },
       "反馈已保存到本地，同步失败：提交意见反馈失败：服务响应不是合法 JSON", "反馈已提交并同步到墨芽助手"},
  };
  // A reply of `size` bytes: the usual one with a long member beside "data".
  auto of_size = [](const char* data, size_t size) {
    // Worked example: the usual reply ends in "pad":"" followed by the closing brace. Inserting
    // before the last two bytes puts the x's between the two quotes, so the JSON stays valid and
    // the body is exactly `size` bytes long.
    const std::string usual = std::string(R"({"code":0,"data":)") + data + R"(,"pad":"")" + "}";
    std::string body = usual;
    body.insert(body.size() - 2, size - usual.size(), 'x');
    return body;
  };
  for (const Case& c : cases) {
    struct Reply {
      std::string what;
      std::string body;
      std::string expected;
    };
    // The deep value sits in "data" beside the usual members, where the reader of the call looks.
    auto deep = [&](size_t levels) {
      // For data {"expiresIn":120} this gives {"code":0,"data":{"deep":[...],"expiresIn":120}}.
      // Dropping the opening brace of c.data lets its members follow "deep" inside the same
      // object.
      return R"({"code":0,"data":{"deep":)" + testing::nested_arrays(levels) + "," + std::string(c.data).substr(1) + "}";
    };
    const Reply replies[] = {
        {"100,000 deep", deep(100000), c.when_refused},
        {"100 deep", deep(100), c.when_taken},
        {"8 MiB", of_size(c.data, kMoyaMaxReplyBytes), c.when_taken},
        {"8 MiB and a byte", of_size(c.data, kMoyaMaxReplyBytes + 1), too_large(c.when_refused)},
    };
    for (const Reply& r : replies) {
      SCOPED_TRACE(std::string(c.path) + " " + r.what);
      // Clears earlier replies and recorded requests so each reply is tried against a fresh fake.
      fake_.reset();
      fake_.set(c.method, c.path, json_reply(r.body));
      EXPECT_EQ(c.run(), r.expected);
    }
  }
  // None of the refused replies ends the session.
  EXPECT_EQ(call("assistant_session").value()["loggedIn"], true);
}

TEST_F(MoyaClientTest, TransportFailuresAreToldApartByWhetherTheHeadArrived) {
  // Each request is limited to one second for this scope, so the five-second delays and stalls
  // exceed it.
  ScopedMoyaRequestLimit limit(std::chrono::milliseconds(1000));
  const std::string connect = "err internal 连接墨芽服务失败：";
  const std::string read = "err internal 登录失败：读取响应出错（";
  struct Case {
    const char* name;
    FakeReply reply;
    const std::string& prefix;
  };
  FakeReply dropped = json_reply("{}");
  dropped.drop = FakeReply::Drop::BeforeHead;
  FakeReply slow_head = json_reply("{}");
  slow_head.delay_ms = 5000;
  FakeReply stalled = json_reply(R"({"code":0})");
  stalled.stall_ms = 5000;
  FakeReply cut = json_reply(R"({"code":0,"data":"0123456789"})");
  cut.drop = FakeReply::Drop::MidBody;
  FakeReply loop = json_reply("{}");
  loop.redirect = fake_.base_url() + "/api/iam/user/profile";
  // A failure before the response head arrives counts as a connection failure. This includes a
  // head that is too slow and a redirect loop. Once the head has arrived, a stall or a cut body
  // becomes a read error under the call's label. The token must never appear in any of these
  // texts.
  const Case cases[] = {
      {"dropped before the head", dropped, connect},     {"head too slow", slow_head, connect},
      {"body stalls after the head", stalled, read},     {"body cut short", cut, read},
      {"more than ten redirects", loop, connect},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.set("GET", "/api/iam/user/profile", c.reply);
    const std::string answer = get();
    EXPECT_EQ(answer.substr(0, c.prefix.size()), c.prefix) << answer;
    EXPECT_EQ(answer.find("tok-secret"), std::string::npos);
  }
}

TEST(MoyaClientTransport, NothingListeningIsAConnectionFailure) {
  // Nothing listens on port 1 of the loopback address, so the request fails before any reply.
  ScopedEnv api("KEVA_MOYA_API", "http://127.0.0.1:1");
  MoyaClient client = std::move(new_moya_client()).value();
  Result<MoyaResponse> r = client.get_with_token("/x", "t");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().display().starts_with("连接墨芽服务失败：")) << r.error().display();
}

// The proxy variables are honoured; a proxy that refuses the tunnel is no answer of the service.
TEST_F(MoyaClientTest, AProxyRefusingTheTunnelIsAConnectionFailure) {
  ScopedEnv proxy("https_proxy", fake_.base_url());  // the fake answers CONNECT with 400
  // The other proxy variables are cleared so that only the lower-case https_proxy applies and no
  // host is exempted from it.
  ScopedEnv upper("HTTPS_PROXY", std::nullopt);
  ScopedEnv no_proxy("no_proxy", std::nullopt);
  ScopedEnv upper_no_proxy("NO_PROXY", std::nullopt);
  // An https target makes the client ask the proxy for a CONNECT tunnel, which the fake refuses.
  MoyaClient c = std::move(build_moya_client("https://moya.example")).value();
  Result<MoyaResponse> r = c.get_with_token("/api/billing/balance", "tok-secret");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().display().starts_with("连接墨芽服务失败：")) << r.error().display();
}

TEST_F(MoyaClientTest, RedirectToAnotherOriginLeavesTheTokenBehind) {
  FakeReply away = json_reply(R"({"code":0,"data":{"points":30}})");
  // "secondary" sends the redirect to the fake's second listener, which is another origin. The
  // request keeps its path but drops the Authorization header, and the reply from there is read as
  // usual.
  away.redirect = "secondary";
  fake_.set("GET", "/api/billing/balance", away);
  EXPECT_EQ(get("/api/billing/balance"), R"(ok {"points":30})");
  std::vector<fakes::RecordedRequest> seen = fake_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].listener, 0);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-secret");
  EXPECT_EQ(seen[1].listener, 1);
  EXPECT_EQ(seen[1].path, "/api/billing/balance");
  EXPECT_FALSE(seen[1].has_header("Authorization"));
}

TEST(MoyaEnvelopeReaders, IntegersAndStringsAreReadTolerantly) {
  const Json v = Json::parse(R"({
    "big": 18446744073709551615, "neg": -9223372036854775808, "f": 59.5, "nf": -2.5, "huge": 1e30,
    "s": " +120 ", "bad": "5.0", "empty": "", "bool": true, "nul": null, "arr": [1], "obj": {"a": 1},
    "blank": "  ", "n": 1.5, "i": 123, "name": " 张 "})");
  struct IntCase {
    std::initializer_list<std::string_view> keys;
    std::optional<int64_t> expected;
  };
  // Integers beyond the int64 range clamp to its limits. Fractions round half away from zero, so
  // 59.5 gives 60 and -2.5 gives -3. Strings are trimmed and may carry a sign, but "5.0" is
  // refused. Keys are tried in order, and the first one giving an integer wins.
  const IntCase ints[] = {
      {{"big"}, INT64_MAX},           {{"neg"}, INT64_MIN},
      {{"f"}, 60},                    {{"nf"}, -3},
      {{"huge"}, INT64_MAX},          {{"s"}, 120},
      {{"bad", "empty", "bool", "nul", "arr", "obj", "missing"}, std::nullopt},
      {{"bad", "i"}, 123},
  };
  for (const IntCase& c : ints) EXPECT_EQ(first_integer_value(v, c.keys), c.expected) << *c.keys.begin();
  // Arrays are not indexed by key.
  EXPECT_EQ(first_integer_value(Json::array({1}), {"0"}), std::nullopt);
  // Blank and non-string values are skipped, and the winning string is trimmed. Numbers are given
  // back as text, while booleans and arrays are not. Input that is not an object gives none.
  EXPECT_EQ(first_string_value(v, {"blank", "empty", "nul", "obj", "name"}), "张");
  EXPECT_EQ(first_string_value(v, {"n"}), "1.5");
  EXPECT_EQ(first_string_value(v, {"i"}), "123");
  EXPECT_EQ(first_string_value(v, {"bool", "arr"}), std::nullopt);
  EXPECT_EQ(first_string_value(Json("x"), {"x"}), std::nullopt);
}

TEST(MoyaEnvelopeReaders, StatusTexts) {
  // Known statuses get their reason phrase. Unknown ones, even within a known class, get "<unknown
  // status code>".
  EXPECT_EQ(http_status_text(203), "203 Non Authoritative Information");
  EXPECT_EQ(http_status_text(418), "418 I'm a teapot");
  EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
}

TEST(Utf8Lossy, EachMaximalBrokenSequenceIsOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ok 中文", "ok 中文"},
      {"a\xE4\xB8", "a" + r},                 // a sequence cut short
      {"\xE4\xB8x", r + "x"},
      {"\xFF\xFE", r + r},                     // bytes that lead nothing
      {"\xC0\xAF", r + r},                     // overlong
      {"\xED\xA0\x80", r + r + r},             // surrogate: the second byte breaks it
      {"\xF0\x9F\x98\x80\xF0\x9F", "\xF0\x9F\x98\x80" + r},
  };
  // Each maximal invalid sequence becomes one U+FFFD, and valid characters before or after it are
  // kept unchanged.
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

}  // namespace
}  // namespace keva
