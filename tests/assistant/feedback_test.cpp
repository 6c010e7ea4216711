/*
 * Tests the feedback_submit and feedback_list tools: how type, content and contact are checked,
 * how a submission is stored with a pending, submitted or failed status, and how it is sent to the
 * fake service only when a session exists. Each test runs with the fixture's clock pinned. A fake
 * service's address is put into KEVA_MOYA_API for the fixture's lifetime, so the requests it
 * received can be inspected afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "assistant/session_file.h"
#include "assistant_fixture.h"
#include "ledger/ledger_fixture.h"

namespace keva {
namespace {

namespace fs = std::filesystem;
using fakes::json_reply;
using testing::ScopedEnv;

// Builds `n` copies of `piece`. With a CJK piece this gives `n` characters but 3n bytes, so cases
// such as 120 copies of 联 being accepted show that the limits count characters, not bytes.
std::string chars(const char* piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

class FeedbackTest : public testing::LedgerTest {
 protected:
  // Pinning the clock makes createdAt and submittedAt predictable in the verbatim reply
  // expectations.
  FeedbackTest() { set_now("2026-11-09T02:00:00Z"); }

  // Writes a session straight into the shared assistant state, so submissions take the syncing
  // path without a login call. Its token "tok-1" is what the fake later sees in the Authorization
  // header.
  void log_in() {
    ASSERT_TRUE(state_.assistant_state
                    .with([](AssistantState& a) { a.session = MoyaSession{"tok-1", "138", "n", 1, "u"}; })
                    .ok());
  }
  // mask_ids replaces generated ids, so a whole reply can be compared as text with a stable id
  // such as "#1".
  std::string submit(const Json& args) { return testing::mask_ids(call("feedback_submit", args).text()); }

  // fake_ is declared before api_ because members are built in declaration order, and api_ needs
  // fake_.base_url().
  fakes::MoyaFake fake_;
  ScopedEnv api_{"KEVA_MOYA_API", fake_.base_url()};
};

TEST_F(FeedbackTest, InputsAreCheckedAfterTheDatabaseOpens) {
  const std::string ten = chars("字", 10);
  struct Case {
    const char* name;
    Json args;
    const char* error;  // null: stored
  };
  // The type is trimmed but not case-folded. Content is trimmed, including the U+3000 ideographic
  // space, before its length is checked. The bounds are inclusive: 10 to 2000 characters of
  // content and up to 120 of contact. A null contact is accepted.
  const Case cases[] = {
      {"type trimmed", {{"type", " bug "}, {"content", ten}}, nullptr},
      {"type case-sensitive", {{"type", " Bug "}, {"content", ten}}, "反馈类型不在允许范围内：Bug"},
      {"nine characters inside spaces", {{"type", "other"}, {"content", "  " + chars("a", 9) + "  "}}, "反馈内容至少 10 个字"},
      {"only spaces", {{"type", "other"}, {"content", "          \u3000"}}, "反馈内容至少 10 个字"},
      {"2000", {{"type", "feature"}, {"content", chars("x", 2000)}}, nullptr},
      {"2001", {{"type", "feature"}, {"content", chars("x", 2001)}}, "反馈内容最多 2000 个字"},
      {"contact 120", {{"type", "question"}, {"content", ten}, {"contact", chars("联", 120)}}, nullptr},
      {"contact 121", {{"type", "question"}, {"content", ten}, {"contact", chars("联", 121)}}, "联系方式最多 120 个字"},
      {"contact null", {{"type", "question"}, {"content", ten}, {"contact", nullptr}}, nullptr},
  };
  // Counts accepted cases. After every case the list length must equal this count, which proves a
  // rejected input never leaves a row behind.
  size_t stored = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Answer a = call("feedback_submit", c.args);
    if (c.error) {
      EXPECT_EQ(a.text(), std::string(R"(err {"code":"validation","message":")") + c.error + "\"}");
    } else {
      EXPECT_TRUE(a.ok) << a.json;
      ++stored;
    }
    EXPECT_EQ(ok("feedback_list").size(), stored);
  }
  // A contact that is neither a string nor null is refused as well.
  EXPECT_EQ(call("feedback_submit", {{"type", "bug"}, {"content", ten}, {"contact", 3}}).ok, false);

  // Putting a directory where the database file was makes opening fail. The reply code is then
  // "db" even for a bad type and empty content, which shows the database is opened before any
  // input is checked.
  fs::remove(root() / "workspace.db");
  fs::create_directories(root() / "workspace.db");
  EXPECT_EQ(call("feedback_submit", {{"type", "nope"}, {"content", ""}}).value()["code"], "db");
}

TEST_F(FeedbackTest, LoggedOutFeedbackStaysPendingLocally) {
  // The reply carries trimmed content and an empty contact. The stored row holds NULL for the
  // blank contact. Without a session the reply has synced false and no request reaches the fake.
  EXPECT_EQ(submit({{"type", "bug"}, {"content", " 保存按钮点了没有反应啊 "}, {"contact", "   "}}),
            R"(ok {"feedback":{"id":"#1","type":"bug","content":"保存按钮点了没有反应啊","contact":"","createdAt":"2026-11-09T02:00:00.000Z","submittedAt":null,"submissionStatus":"pending"},"synced":false,"message":"反馈已保存到本地（未登录墨芽助手，未同步到服务端）"})");
  Db conn = db();
  EXPECT_EQ(*conn.query_int("SELECT count(*) FROM feedback WHERE contact IS NULL"), 1);
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(FeedbackTest, LoggedInFeedbackIsSentOnceAndMarked) {
  log_in();
  EXPECT_EQ(submit({{"type", "feature"}, {"content", "希望能导出成表格文件"}, {"contact", " 微信 abc "}}),
            R"(ok {"feedback":{"id":"#1","type":"feature","content":"希望能导出成表格文件","contact":"微信 abc","createdAt":"2026-11-09T02:00:00.000Z","submittedAt":"2026-11-09T02:00:00.000Z","submissionStatus":"submitted"},"synced":true,"message":"反馈已提交并同步到墨芽助手"})");
  // The body lists its keys alphabetically. A missing contact is left out of the body entirely
  // rather than sent empty.
  fakes::RecordedRequest sent = fake_.requests().at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/api/feedback");
  EXPECT_EQ(sent.header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(sent.body, R"({"contact":"微信 abc","content":"希望能导出成表格文件","type":"feature"})");

  EXPECT_TRUE(call("feedback_submit", {{"type", "other"}, {"content", "没有联系方式的一条意见"}}).ok);
  EXPECT_EQ(fake_.requests().at(1).body, R"({"content":"没有联系方式的一条意见","type":"other"})");
}

TEST_F(FeedbackTest, ARefusedOrFailedSyncMarksTheRowFailed) {
  log_in();
  struct Case {
    fakes::FakeReply reply;
    const char* message;
  };
  // A 401 and a 500 fail on the HTTP status. A 200 whose business code is nonzero fails with the
  // service's own msg text. In all three cases the row is still stored, marked failed and given no
  // submittedAt.
  const Case cases[] = {
      {json_reply("", 401), "反馈已保存到本地，同步失败：提交意见反馈失败：登录已失效，请重新登录墨芽助手"},
      {json_reply("", 500), "反馈已保存到本地，同步失败：提交意见反馈失败：服务返回 HTTP 500 Internal Server Error"},
      {json_reply(R"({"code":40001,"msg":"内容过长"})"), "反馈已保存到本地，同步失败：提交意见反馈失败：内容过长"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fake_.set("POST", "/api/feedback", c.reply);
    Json reply = ok("feedback_submit", {{"type", "bug"}, {"content", "打开材料时程序没反应"}});
    EXPECT_EQ(reply["synced"], false);
    EXPECT_EQ(reply["message"], c.message);
    EXPECT_EQ(reply["feedback"]["submissionStatus"], "failed");
    EXPECT_EQ(reply["feedback"]["submittedAt"], nullptr);
  }
  // A 401 from the feedback endpoint does not clear the stored session.
  EXPECT_EQ(call("assistant_session").value()["loggedIn"], true);

  // With a blank service address the call itself fails with a validation error. The count below
  // still finds exactly one pending row, so the row was saved before the client was built and
  // stays pending.
  ScopedEnv api("KEVA_MOYA_API", "  ");
  EXPECT_EQ(err("feedback_submit", {{"type", "bug"}, {"content", "打开材料时程序没反应"}}).dump(),
            R"({"code":"validation","message":"墨芽服务地址必须以 http:// 或 https:// 开头"})");
  Db conn = db();
  EXPECT_EQ(*conn.query_int("SELECT count(*) FROM feedback WHERE submission_status = 'pending'"), 1);
}

TEST_F(FeedbackTest, ListIsNewestFirstThenByIdDescending) {
  EXPECT_EQ(call("feedback_list").text(), "ok []");
  // Three submissions share one createdAt, and a fourth comes an hour later. The list must show
  // the newest first and break the tie among the earlier three by id, highest first.
  for (int i = 0; i < 3; ++i) ok("feedback_submit", {{"type", "bug"}, {"content", "同一时刻提交的第几条意见"}});
  set_now("2026-11-09T03:00:00Z");
  std::string newest = ok("feedback_submit", {{"type", "bug"}, {"content", "稍后提交的另一条意见"}})["feedback"]["id"];
  std::vector<std::string> ids = testing::pluck(ok("feedback_list"), "id");
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], newest);
  EXPECT_TRUE(ids[1] > ids[2] && ids[2] > ids[3]);
}

}  // namespace
}  // namespace keva
