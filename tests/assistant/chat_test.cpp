/*
 * Tests the chat commands on a ledger workspace with a fixed clock: refusals, the pair of history
 * lines each send appends, and how the balance read after a send updates points. A session is kept
 * both in the session file and in shared memory, and `log_in` writes both as a real login would.
 * The tests check that the file and `updated_at` change only when a new balance arrives for the
 * session that is still current. Other cases cover the 200-message history cap, a failing
 * workspace database, and a second login during a slow balance read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "assistant/session_file.h"
#include "assistant_fixture.h"
#include "ledger/ledger_fixture.h"

namespace keva {
namespace {

namespace fs = std::filesystem;
using fakes::json_reply;
using testing::ScopedEnv;

class ChatTest : public testing::LedgerTest {
 protected:
  // A fixed clock makes every createdAt and updated_at value predictable.
  ChatTest() { set_now("2026-11-09T02:00:00Z"); }

  void log_in(std::optional<int64_t> points = 10) {
    MoyaSession session{"tok-1", "13800138000", "张律师", points, "2025-01-01T00:00:00.000Z"};
    ASSERT_TRUE(save_moya_session(root(), session).ok());
    ASSERT_TRUE(state_.assistant_state.with([&](AssistantState& a) { a.session = session; }).ok());
  }
  std::optional<MoyaSession> session() {
    return *state_.assistant_state.with([](AssistantState& a) { return a.session; });
  }
  std::vector<ChatMessage> history() {
    return *state_.assistant_state.with([](AssistantState& a) { return a.history; });
  }
  std::string file_text() {
    std::ifstream in(session_file_path(root()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fakes::MoyaFake fake_;
  ScopedEnv api_{"KEVA_MOYA_API", fake_.base_url()};
};

TEST_F(ChatTest, BlankLinesAndLoggedOutUsersAreRefused) {
  ASSERT_TRUE(state_.assistant_state.with([](AssistantState& a) { a.history.push_back({"i", "user", "x", "t"}); }).ok());
  // Whitespace-only text, including an ideographic space, is refused before the login check.
  EXPECT_EQ(call("assistant_send", {{"text", " \t\u3000"}}).text(), R"(err {"code":"validation","message":"消息不能为空"})");
  EXPECT_EQ(call("assistant_send", {{"text", "你好"}}).text(),
            R"(err {"code":"unauthenticated","message":"请先登录墨芽助手"})");
  // After the refusals, history shows no messages even though a line was put into memory.
  EXPECT_EQ(call("assistant_history").text(), R"(ok {"messages":[]})");
  EXPECT_FALSE(call("assistant_send", {{"text", 5}}).ok);
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ChatTest, SendAppendsBothLinesAndTakesTheNewBalance) {
  log_in(10);
  testing::Answer a = call("assistant_send", {{"text", "  你好 "}});
  // `mask_ids` replaces generated ids with #1, #2 and so on. The text was trimmed, and the points
  // come from the balance read, not the stored 10.
  EXPECT_EQ(testing::mask_ids(a.text()),
            R"(ok {"message":{"id":"#1","role":"assistant","text":"我可以做三件事：\n1. 查案件：说「查一下借贷纠纷的案子」；\n2. 记办案流水：说「给张三诉李四借贷案记一条电话沟通」；\n3. 加待办：说「明天提醒我给张三案提交证据」。","createdAt":"2026-11-09T02:00:00.000Z"},"points":25})");
  EXPECT_EQ(testing::mask_ids(call("assistant_history").text()),
            R"(ok {"messages":[{"id":"#1","role":"user","text":"你好","createdAt":"2026-11-09T02:00:00.000Z"},{"id":"#2","role":"assistant","text":"我可以做三件事：\n1. 查案件：说「查一下借贷纠纷的案子」；\n2. 记办案流水：说「给张三诉李四借贷案记一条电话沟通」；\n3. 加待办：说「明天提醒我给张三案提交证据」。","createdAt":"2026-11-09T02:00:00.000Z"}]})");
  EXPECT_EQ(fake_.requests_to("/api/billing/balance").at(0).header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(session()->points, 25);
  // `updated_at` moves to the clock's time because the points changed from 10 to 25.
  EXPECT_EQ(session()->updated_at, "2026-11-09T02:00:00.000Z");
  EXPECT_EQ(load_moya_session(root())->points, 25);

  // The same balance again: nothing is rewritten.
  set_now("2026-11-09T03:00:00Z");
  // The same balance at a later time rewrites neither the file nor `updated_at`.
  const std::string before = file_text();
  EXPECT_EQ(call("assistant_send", {{"text", "你好"}}).value()["points"], 25);
  EXPECT_EQ(file_text(), before);
  EXPECT_EQ(session()->updated_at, "2026-11-09T02:00:00.000Z");
}

TEST_F(ChatTest, AnUnreachableServiceFallsBackToTheStoredPoints) {
  fakes::FakeReply down = json_reply("{}");
  down.drop = fakes::FakeReply::Drop::BeforeHead;
  fake_.set("GET", "/api/billing/balance", down);
  log_in(10);
  const std::string before = file_text();
  // An unreachable balance returns the stored 10 and leaves the file byte for byte unchanged.
  EXPECT_EQ(call("assistant_send", {{"text", "你好"}}).value()["points"], 10);
  EXPECT_EQ(file_text(), before);

  fake_.set("GET", "/api/billing/balance", json_reply("", 401));
  log_in(std::nullopt);
  // A 401 with no stored points gives null points, yet the send succeeds. History holds 4 lines,
  // two per send, since `log_in` does not clear it.
  EXPECT_EQ(call("assistant_send", {{"text", "你好"}}).value()["points"], nullptr);
  EXPECT_EQ(history().size(), 4u);
}

TEST_F(ChatTest, AFailedInterpretationKeepsNothing) {
  log_in();
  fs::remove(root() / "workspace.db");
  // A directory in the database's place makes interpretation fail with db before any line is kept
  // or any balance is requested.
  fs::create_directories(root() / "workspace.db");
  testing::Answer a = call("assistant_send", {{"text", "查一下案件"}});
  EXPECT_EQ(a.value()["code"], "db");
  EXPECT_TRUE(history().empty());
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ChatTest, HistoryKeepsTheLastTwoHundredMessages) {
  // 101 sends make 202 lines, trimmed to the last 200. The first user line and its reply drop out,
  // so the oldest kept line is "第2句". Points stay at the stored 10 throughout.
  ScopedEnv api("KEVA_MOYA_API", "nowhere");  // no balance: the client cannot even be built
  log_in(10);
  for (int i = 1; i <= 101; ++i) {
    testing::Answer a = call("assistant_send", {{"text", "第" + std::to_string(i) + "句"}});
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.value()["points"], 10);
  }
  std::vector<ChatMessage> h = history();
  ASSERT_EQ(h.size(), 200u);
  EXPECT_EQ(h.front().role, "user");
  EXPECT_EQ(h.front().text, "第2句");
  EXPECT_EQ(h.back().role, "assistant");
}

TEST_F(ChatTest, ABalanceArrivingAfterAnotherLoginChangesNothing) {
  log_in(10);
  fakes::FakeReply slow = json_reply(R"({"data":{"points":99}})");
  slow.delay_ms = 1000;
  fake_.set("GET", "/api/billing/balance", slow);
  // The delayed balance keeps the send in flight. The loop below waits until the fake has recorded
  // the balance request before switching accounts.
  auto sent = std::async(std::launch::async, [&] { return call("assistant_send", {{"text", "你好"}}); });
  while (fake_.requests_to("/api/billing/balance").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Another account logs in while the balance of the first is on its way.
  MoyaSession other{"tok-2", "13900000000", "李律师", 5, "2026-11-09T01:00:00.000Z"};
  ASSERT_TRUE(save_moya_session(root(), other).ok());
  ASSERT_TRUE(state_.assistant_state.with([&](AssistantState& a) {
    a.session = other;
    a.history.clear();
  }).ok());
  // The reply still carries the late balance of 99, but the new account's points, `updated_at` and
  // file are untouched.
  EXPECT_EQ(sent.get().value()["points"], 99);
  EXPECT_EQ(session()->points, 5);
  EXPECT_EQ(session()->updated_at, "2026-11-09T01:00:00.000Z");
  EXPECT_EQ(load_moya_session(root())->points, 5);
}

}  // namespace
}  // namespace keva
