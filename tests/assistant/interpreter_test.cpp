#include <gtest/gtest.h>

#include <algorithm>

#include "assistant/chat_text.h"
#include "assistant/due_date.h"
#include "assistant/interpreter.h"
#include "ledger/ledger_fixture.h"

namespace keva {
namespace {

std::string repeat(const char* piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Turns a found day into its stored instant text, or "none", so every due-date case compares a
// single string.
std::string text_of(const std::optional<date::year_month_day>& day) {
  return day ? due_instant_text(*day) : "none";
}

TEST(ChatText, PrefixesAreStrippedAndContentCut) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Prefixes may repeat and are stripped one after another. A leading due word before the command
  // goes with it, while one after the command stays in the content. A trailing 。 is removed but a
  // trailing ！ is kept. Dashes around the text are trimmed, and a bare 记录 leaves empty content.
  const Case cases[] = {
      {"帮我记录一条 电话沟通", "电话沟通"},
      {"帮我记录 记一笔 通话", "通话"},
      {"记录一下：给张三打电话", "给张三打电话"},
      {"提醒我明天交材料", "明天交材料"},
      {"明天提醒我给张三案提交证据。", "给张三案提交证据"},
      {"  记录", ""},
      {"—记录—", "记录"},
      {"新增一条新增事件，开庭！", "开庭！"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_command_prefix(c.in), c.out) << c.in;
  // 100 characters are cut to 80 plus an ellipsis. Exactly 80 characters after trimming are kept
  // whole, with no ellipsis.
  EXPECT_EQ(truncate_content(repeat("字", 100)), repeat("字", 80) + "…");
  const std::string eighty(80, 'x');
  EXPECT_EQ(truncate_content(" " + eighty + " "), eighty);
}

TEST(ChatText, KindsTypesLabelsAndKeywords) {
  // The text holds both 开庭 and 截止, and the result is "hearing", so that keyword takes priority
  // over the deadline one.
  EXPECT_EQ(task_kind_from_text("明天开庭前提交证据，截止后天"), "hearing");
  EXPECT_EQ(task_kind_from_text("约见当事人"), "appointment");
  EXPECT_EQ(task_kind_from_text("上诉期届满"), "deadline");
  EXPECT_EQ(task_kind_from_text("交材料"), "todo");
  // Text with no known keyword, including empty text, falls back to "other". An unknown type name
  // likewise gets the label 其他.
  const std::pair<const char*, const char*> types[] = {
      {"和当事人微信沟通", "wechat"}, {"电话会议", "phone"},     {"整理材料清单", "material"},
      {"庭审", "hearing"},            {"见面聊", "meeting"},     {"起诉状定稿", "document"},
      {"随手记", "other"},            {"", "other"},
  };
  for (const auto& [line, type] : types) EXPECT_EQ(event_type_from_text(line), type) << line;
  EXPECT_EQ(chat_event_type_label("meeting"), "会面");
  EXPECT_EQ(chat_event_type_label("wechat"), "微信");
  EXPECT_EQ(chat_event_type_label("fax"), "其他");
  // Search verbs and trailing words such as 的案子, 案件 and 案卷 are removed, and nothing left gives an
  // empty keyword. The last two cases show single characters being removed from inside the keyword
  // as well.
  const std::pair<const char*, const char*> keywords[] = {
      {"查一下借贷纠纷的案子", "借贷纠纷"}, {"查一下案件", ""},           {"有多少案子？", ""},
      {"找找张三的案卷！", "张三"},          {"申请执行的案件", "申执行"}, {"看守所会见案子", "守所会见"},
  };
  for (const auto& [line, keyword] : keywords) EXPECT_EQ(case_query_keyword(line), keyword) << line;
}

TEST(DueDate, DigitDatesThenKeywordsAgainstTodayAtUtc8) {
  // Today is derived from 02:00 UTC, which is 10:00 on the same day at UTC+08:00.
  const date::year_month_day today = today_utc8(*parse_timestamp("2026-11-09T02:00:00Z"));
  struct Case {
    const char* line;
    const char* due;
  };
  // Digit dates are tried before keywords, and a valid digit date wins even over an earlier 明天. A
  // month and day without a year take today's year, and past days are accepted. Dots, full-width
  // digits and Chinese numerals are not recognised. An impossible calendar day is skipped and
  // keywords are tried next. A digit date after other digits yields none, as does an overflowing
  // year. With two keywords the result is not simply the first one in the text. Every found day is
  // 09:00 at UTC+08:00, stored as 01:00 UTC.
  const Case cases[] = {
      {"2026年11月10日交", "2026-11-10T01:00:00.000Z"},
      {"2026-11-10", "2026-11-10T01:00:00.000Z"},
      {"截止2026/11/10前", "2026-11-10T01:00:00.000Z"},
      {"2027-1-5", "2027-01-05T01:00:00.000Z"},
      {"11月10日", "2026-11-10T01:00:00.000Z"},
      {"11-10", "2026-11-10T01:00:00.000Z"},
      {"11/10", "2026-11-10T01:00:00.000Z"},
      {"明天 3月5日", "2026-03-05T01:00:00.000Z"},
      {"2020-01-01", "2020-01-01T01:00:00.000Z"},
      {"2026.11.10", "none"},
      {"11.10", "none"},
      {"2026-02-30", "none"},
      {"2026-02-30 明天", "2026-11-10T01:00:00.000Z"},
      {"案号123 11月10日", "none"},
      {"１１月１０日", "none"},
      {"99999999999999999999-1-1", "none"},
      {"今天", "2026-11-09T01:00:00.000Z"},
      {"今日", "2026-11-09T01:00:00.000Z"},
      {"明日", "2026-11-10T01:00:00.000Z"},
      {"明天或后天", "2026-11-11T01:00:00.000Z"},
      {"后天或今天", "2026-11-09T01:00:00.000Z"},
      {"十一月十日", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(find_due_date(c.line, today)), c.due) << c.line;
  // Late in the UTC evening it is already tomorrow at UTC+08:00.
  EXPECT_EQ(text_of(find_due_date("今天", today_utc8(*parse_timestamp("2026-11-09T23:30:00Z")))),
            "2026-11-10T01:00:00.000Z");
}

class InterpreterTest : public testing::LedgerTest {
 protected:
  InterpreterTest() { set_now("2026-11-09T02:00:00Z"); }
  // Returns either the answer or "err " plus the error's display text, so answers and failures
  // compare as one string.
  std::string say(const std::string& line) {
    Result<std::string> r = interpret_assistant_message(root(), line);
    return r.ok() ? *r : std::string("err ") + r.error().display();
  }
  // Asks for candidate tasks too, since tasks made by the interpreter have status candidate.
  Json tasks() { return ok("task_list", {{"filter", {{"includeCandidates", true}}}}); }
  // Inserts a case row directly with a one-space stage and an empty client name. The query test
  // shows both of these rendered as not filled in.
  void add_bare_case(const std::string& id, const std::string& title) {
    Db conn = db();
    ASSERT_TRUE(conn.exec("INSERT INTO cases (id, title, stage, client_name, status, created_at, updated_at) VALUES ('" +
                          id + "', '" + title + "', ' ', '', 'active', '2020-01-01T00:00:00.000Z', "
                          "'2020-01-01T00:00:00.000Z')")
                    .ok());
  }
};

TEST_F(InterpreterTest, AddsACandidateTaskDueAtNineInTheMorning) {
  make_case({{"title", "张三诉李四民间借贷"}, {"clientName", "张三"}});
  // The case is found by its title inside the message. The task is due at 09:00 local time, stored
  // as 01:00 UTC. It has no reminder until someone confirms it.
  EXPECT_EQ(say("明天提醒我给张三诉李四民间借贷提交证据"),
            "已生成《张三诉李四民间借贷》的候选待办：给张三诉李四民间借贷提交证据\n截止：2026-11-10 09:00 · "
            "到案卷待办里确认后才会进入提醒。");
  Json task = tasks().at(0);
  EXPECT_EQ(task["status"], "candidate");
  EXPECT_EQ(task["source"], "ai_candidate");
  EXPECT_EQ(task["basis"], "墨芽助手按对话创建");
  EXPECT_EQ(task["kind"], "todo");
  EXPECT_EQ(task["dueAt"], "2026-11-10T01:00:00.000Z");
  EXPECT_EQ(task["reminderAt"], nullptr);

  // Only the client name 张三 matches this time. The kind becomes "hearing" because the content
  // contains 开庭.
  EXPECT_EQ(say("提醒我后天给张三开庭"),
            "已生成《张三诉李四民间借贷》的候选待办：后天给张三开庭\n截止：2026-11-11 09:00 · 到案卷待办里确认后才会进入提醒。");
  EXPECT_EQ(tasks().at(1)["kind"], "hearing");
}

TEST_F(InterpreterTest, AddAnswersWhatIsMissing) {
  make_case({{"title", "甲公司合同纠纷"}});
  // A missing case is reported before a missing date, even when only one case exists. An
  // impossible date counts as no date. In neither case is a task created.
  const std::pair<const char*, const char*> cases[] = {
      {"明天提醒我交材料",
       "没在对话里认出对应的在办案件。请带上案件名称再试，例如：明天提醒我给「张三诉李四民间借贷」提交证据。"},
      {"提醒我甲公司合同纠纷交材料",
       "要给《甲公司合同纠纷》加待办，还需要一个截止日期。可以说「今天」「明天」「后天」或「2026-11-10」。"},
      {"2026-02-30 提醒我甲公司合同纠纷", "要给《甲公司合同纠纷》加待办，还需要一个截止日期。可以说「今天」「明天」「后天」或「2026-11-10」。"},
      {"明天提醒我", "没在对话里认出对应的在办案件。请带上案件名称再试，例如：明天提醒我给「张三诉李四民间借贷」提交证据。"},
  };
  for (const auto& [line, answer] : cases) EXPECT_EQ(say(line), answer) << line;
  EXPECT_TRUE(tasks().empty());
}

TEST_F(InterpreterTest, TheLongestMatchingTitleWinsAndArchivedCasesAreNeverFound) {
  std::string short_one = make_case({{"title", "张三诉李四"}});
  std::string long_one = make_case({{"title", "张三诉李四民间借贷"}});
  std::string by_client = make_case({{"title", "王五案"}, {"clientName", "赵六"}});
  std::string archived = make_case({{"title", "旧案卷宗"}});
  ok("case_archive", {{"caseId", archived}});
  // The longer title containing the shorter one wins. A client name alone also finds its case. An
  // archived case is never matched, even by its exact title.
  EXPECT_TRUE(say("今天提醒我张三诉李四民间借贷开会").starts_with("已生成《张三诉李四民间借贷》"));
  EXPECT_TRUE(say("今天提醒我给赵六回电").starts_with("已生成《王五案》"));
  EXPECT_EQ(say("今天提醒我旧案卷宗归档"),
            "没在对话里认出对应的在办案件。请带上案件名称再试，例如：明天提醒我给「张三诉李四民间借贷」提交证据。");
}

TEST_F(InterpreterTest, ListsOpenTasksOfEveryCase) {
  EXPECT_EQ(say("有哪些待办"), "当前没有未完成的待办或期限。");
  std::string a = make_case({{"title", "甲案"}});
  std::string b = make_case({{"title", "乙案"}});
  // Eleven tasks alternate between two cases, each due at 00:00 UTC, which is shown as 08:00.
  // Tasks of the case archived afterwards still appear in the list.
  for (int i = 1; i <= 11; ++i)
    ok("task_create", {{"input",
                        {{"caseId", i % 2 ? a : b},
                         {"kind", "todo"},
                         {"title", "事项" + std::to_string(i)},
                         {"dueAt", "2026-11-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "T00:00:00Z"}}}});
  ok("case_archive", {{"caseId", b}});
  const std::string answer = say("日程");
  EXPECT_EQ(answer.substr(0, answer.find('\n')), "当前有 11 条未完成待办与期限：");
  EXPECT_NE(answer.find("\n1. 事项1 · 截止 2026-11-01 08:00（甲案）\n2. 事项2 · 截止 2026-11-02 08:00（乙案）\n"),
            std::string::npos);
  EXPECT_EQ(answer.substr(answer.rfind('\n') + 1), "……另有 3 条未列出。");
  // The answer has one header line, eight listed tasks in due order and one tail line saying 3
  // more exist, hence 9 newlines.
  EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 9);
}

TEST_F(InterpreterTest, RecordsAConfirmedEventNow) {
  make_case({{"title", "张三诉李四"}});
  // The event is confirmed at once, with source ai_confirmed. It happens now (02:00 UTC, shown as
  // 10:00) and is not backfilled. Its type comes from keywords: 微信 gives wechat, and 见面 later
  // gives meeting.
  EXPECT_EQ(say("帮我记录一条 张三诉李四 和当事人微信沟通"),
            "已记入《张三诉李四》的办案流水：张三诉李四 和当事人微信沟通\n事项类型：微信 · 发生时间：2026-11-09 10:00");
  Json event = ok("event_list", {{"filter", Json::object()}}).at(0);
  EXPECT_EQ(event["source"], "ai_confirmed");
  EXPECT_EQ(event["eventType"], "wechat");
  EXPECT_EQ(event["occurredAt"], "2026-11-09T02:00:00.000Z");
  EXPECT_EQ(event["backfilled"], false);
  EXPECT_EQ(say("记录 张三诉李四见面"), "已记入《张三诉李四》的办案流水：张三诉李四见面\n事项类型：会面 · 发生时间：2026-11-09 10:00");
  // When no case matches, the record command gives its own example, which differs from the add
  // command's.
  EXPECT_EQ(say("记录一下别的案件"),
            "没在对话里认出对应的在办案件。请带上案件名称再试，例如：给「张三诉李四民间借贷」记一条电话沟通。");
}

TEST_F(InterpreterTest, QueriesActiveCases) {
  EXPECT_EQ(say("查一下案件"), "当前没有在办案件。");
  make_case({{"title", "王某借贷纠纷"}, {"clientName", "王某"}, {"stage", "一审"}});
  add_bare_case("bare", "空白借贷纠纷");
  // Every match is listed with its stage, client and open-task count. The directly inserted case
  // shows placeholders for its blank stage and empty client.
  EXPECT_EQ(say("查一下借贷纠纷的案子"),
            "与「借贷纠纷」相关的在办案件 2 件：\n1. 王某借贷纠纷（一审 · 王某 · 未完成待办 0 项）\n"
            "2. 空白借贷纠纷（未填阶段 · 未填委托人 · 未完成待办 0 项）");
  EXPECT_EQ(say("搜索离婚案卷"), "没有找到与「离婚」匹配的在办案件。");
  for (int i = 0; i < 8; ++i) make_case({{"title", "案" + std::to_string(i)}});
  // With no keyword, all 10 active cases are counted, but only 8 are listed and the rest are
  // summarised in the last line.
  const std::string all = say("有多少案子");
  EXPECT_EQ(all.substr(0, all.find('\n')), "当前有 10 件在办案件：");
  EXPECT_EQ(all.substr(all.rfind('\n') + 1), "……另有 2 件未列出。");
}

TEST_F(InterpreterTest, CommandsAreChosenInListOrder) {
  make_case({{"title", "甲案"}});
  // Text matching no command gets the help text listing the three commands.
  EXPECT_EQ(say("你好"),
            "我可以做三件事：\n1. 查案件：说「查一下借贷纠纷的案子」；\n2. 记办案流水：说「给张三诉李四借贷案记一条电话沟通」；\n3. "
            "加待办：说「明天提醒我给张三案提交证据」。");
  // An add command, not a query.
  EXPECT_EQ(say("提醒我查一下案件"),
            "没在对话里认出对应的在办案件。请带上案件名称再试，例如：明天提醒我给「张三诉李四民间借贷」提交证据。");
  // With neither 记录 nor a query word, a message containing 电话 is answered as a record command.
  EXPECT_EQ(say("电话里问了案件进展"), "没在对话里认出对应的在办案件。请带上案件名称再试，例如：给「张三诉李四民间借贷」记一条电话沟通。");
  // A message of only spaces and U+3000 is an error, not the help text.
  EXPECT_EQ(say(" \u3000 "), "err 消息不能为空");
}

}  // namespace
}  // namespace keva
