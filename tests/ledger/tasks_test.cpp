/*
 * Covers task_create, task_update, task_set_status and task_confirm, using task_list to confirm
 * that refusals stored nothing. The workspace has active cases c1 and c2, an archived case old,
 * and one event on each active case, so source-event rules can be tried within and across cases. A
 * task created with the ai_candidate source starts as a candidate, and only task_confirm opens it.
 * task_set_status then moves between open, done and cancelled and keeps completedAt in step.
 * Unlike stages, creating a task leaves the case's updatedAt alone.
 */
#include <gtest/gtest.h>

#include "ledger_rows.h"

namespace keva {
namespace {

class TasksTest : public testing::LedgerWorkspace {
 protected:
  TasksTest() {
    add_case("c1", "甲案");
    add_case("c2", "乙案");
    add_case("old", "旧案", "archived");
    add_event("e1", "c1", "开庭通知");
    add_event("e2", "c2", "会见");
  }
  Json create(Json input) { return ok("task_create", {{"input", std::move(input)}}); }
  std::string create_id(const std::string& source = "manual", const std::string& case_id = "c1") {
    return create({{"caseId", case_id}, {"kind", "todo"}, {"title", "t"}, {"dueAt", "2025-03-10T00:00:00Z"}, {"source", source}})["id"];
  }
  std::string set_status(const std::string& id, const std::string& status) {
    // Returns the whole outcome text, so refusals and successes compare alike.
    return outcome("task_set_status", {{"taskId", id}, {"status", status}});
  }
};

TEST_F(TasksTest, CreateStoresTimesInUtcAndRepliesWithTitles) {
  // Times with an offset or Z, in either letter case, are stored in UTC at millisecond precision:
  // 09:00+08:00 becomes 01:00Z, and .123456 becomes .123. A leading blank before the due time is
  // accepted. Text fields are trimmed, and a null source means manual.
  Json task = create({{"caseId", "c1"},
                      {"kind", "hearing"},
                      {"title", "\u3000开庭 "},
                      {"dueAt", " 2025-06-01T09:00:00+08:00"},
                      {"reminderAt", "2025-06-02t00:00:00.123456z"},
                      {"assignee", " 张律师 "},
                      {"note", " 带原件"},
                      {"basis", "传票 "},
                      {"sourceEventId", "e1"},
                      {"source", nullptr}});
  EXPECT_EQ(masked(task),
            R"({"id":"ID","caseId":"c1","kind":"hearing","title":"开庭","dueAt":"2025-06-01T01:00:00.000Z","reminderAt":"2025-06-02T00:00:00.123Z","assignee":"张律师","note":"带原件","basis":"传票","status":"open","source":"manual","sourceEventId":"e1","sourceEventTitle":"开庭通知","createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-01T08:00:00.000Z","completedAt":null,"caseTitle":"甲案"})");
  // Four positional elements suffice. The other six fields take their defaults, with reminderAt
  // and sourceEventId null.
  EXPECT_EQ(masked(create(Json::parse(R"(["c1","deadline","举证期限","2025-04-01T00:00:00Z"])"))),
            R"({"id":"ID","caseId":"c1","kind":"deadline","title":"举证期限","dueAt":"2025-04-01T00:00:00.000Z","reminderAt":null,"assignee":"","note":"","basis":"","status":"open","source":"manual","sourceEventId":null,"sourceEventTitle":null,"createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-01T08:00:00.000Z","completedAt":null,"caseTitle":"甲案"})");
  // Empty reminderAt and sourceEventId are stored as null rather than refused.
  Json candidate = create({{"caseId", "c1"}, {"kind", "todo"}, {"title", "t"}, {"dueAt", "2025-03-10T00:00:00Z"},
                           {"reminderAt", ""}, {"sourceEventId", ""}, {"source", "ai_candidate"}});
  EXPECT_EQ(candidate["status"], "candidate");
  EXPECT_EQ(candidate["reminderAt"], nullptr);
  EXPECT_EQ(candidate["sourceEventId"], nullptr);
  // Creating tasks does not stamp the case.
  EXPECT_EQ(case_updated_at("c1"), "2025-01-01T00:00:00.000Z");
}

TEST_F(TasksTest, CreateChecksInOrder) {
  const Json base = {{"caseId", "c1"}, {"kind", "todo"}, {"title", "t"}, {"dueAt", "2025-03-10T00:00:00Z"}};
  // Copies the valid base and overrides some keys. A row often adds a second fault, so the reply
  // shows which check runs first.
  auto with = [&](Json changes) {
    Json input = base;
    input.update(changes);
    return input;
  };
  struct Case {
    const char* name;
    Json input;
    const char* reply;
  };
  // The second fault in each row gives the order: the case must exist, then be active, then kind,
  // title, due time, reminder, source, and last the source event, which must exist and belong to
  // the same case. Kind and source are neither trimmed nor case-folded. A due time needs its time
  // part, and an offset needs its colon. A reminder of only blanks is refused, although an empty
  // one becomes null.
  const Case cases[] = {
      {"unknown case", with({{"caseId", "none"}, {"kind", "x"}}), R"({"code":"not_found","message":"案件不存在：none"})"},
      {"archived case before fields", with({{"caseId", "old"}, {"kind", "x"}}),
       R"({"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})"},
      {"kind untrimmed", with({{"kind", " todo"}, {"title", ""}}), R"({"code":"validation","message":"待办类型不在允许范围内： todo"})"},
      {"kind unfolded", with({{"kind", "Todo"}}), R"({"code":"validation","message":"待办类型不在允许范围内：Todo"})"},
      {"blank title", with({{"title", " \u3000 "}, {"dueAt", "x"}}), R"({"code":"validation","message":"待办标题不能为空"})"},
      {"due time", with({{"dueAt", " 2025-03-10 "}, {"reminderAt", "x"}}),
       R"({"code":"validation","message":"时间格式不正确： 2025-03-10 "})"},
      {"offset needs its colon", with({{"dueAt", "2025-03-10T00:00:00+0800"}}),
       R"({"code":"validation","message":"时间格式不正确：2025-03-10T00:00:00+0800"})"},
      {"blank reminder", with({{"reminderAt", "  "}, {"source", "x"}}), R"({"code":"validation","message":"时间格式不正确：  "})"},
      {"source untrimmed", with({{"source", "manual "}, {"sourceEventId", "ex"}}),
       R"({"code":"validation","message":"待办来源不在允许范围内：manual "})"},
      {"unknown source event", with({{"sourceEventId", "ex"}}), R"({"code":"not_found","message":"办案事件不存在：ex"})"},
      {"source event of another case", with({{"sourceEventId", "e2"}}),
       R"({"code":"validation","message":"来源事件不属于当前案卷"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(err("task_create", {{"input", c.input}}).dump(), c.reply);
  }
  // None of the refused inputs created a task, candidates included.
  EXPECT_EQ(ok("task_list", {{"filter", {{"includeCandidates", true}}}}), Json::array());
}

TEST_F(TasksTest, InputIsReadByItsFieldList) {
  struct Case {
    const char* input;
    const char* refusal;
  };
  // The array form takes at most ten positions; three are too few and four suffice. Present text
  // fields must be strings, so a null assignee is refused.
  const Case cases[] = {
      {R"(["c1","todo","t"])", "invalid length 3, expected struct TaskInput with 10 elements"},
      {R"(["c1","todo","t","d",null,"","","",null,null,"x"])",
       "invalid length 11, expected struct TaskInput with 10 elements"},
      {R"({"caseId":"c1","kind":"todo","title":"t","dueAt":"d","assignee":null})",
       "invalid type: null, expected a string for field `assignee`"},
      {R"({"kind":"todo"})", "missing field `caseId`"},
      {R"({"caseId":"c1","kind":"todo","title":"t"})", "missing field `dueAt`"},
      {R"({"caseId":"c1","kind":"todo","title":"t","dueAt":"d","source":1})",
       "invalid type: integer `1`, expected a string for field `source`"},
      {R"("c1")", "invalid type: string \"c1\", expected struct TaskInput"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(err("task_create", {{"input", Json::parse(c.input)}}),
              std::string("invalid args `input` for command `task_create`: ") + c.refusal);
  }
}

TEST_F(TasksTest, DoneStampsTheCompletionAndOtherStatusesClearIt) {
  const std::string id = create_id();
  struct Step {
    const char* at;
    const char* status;
    const char* completed_at;  // JSON
  };
  // Each step runs at its own clock. done stamps completedAt with that time, and a repeated done
  // restamps it; open and cancelled clear it to null. In every step updatedAt follows the clock
  // and createdAt stays put.
  const Step steps[] = {
      {"2025-03-02T00:00:00Z", "done", R"("2025-03-02T00:00:00.000Z")"},
      {"2025-03-03T00:00:00Z", "done", R"("2025-03-03T00:00:00.000Z")"},
      {"2025-03-04T00:00:00Z", "open", "null"},
      {"2025-03-05T00:00:00Z", "done", R"("2025-03-05T00:00:00.000Z")"},
      {"2025-03-06T00:00:00Z", "cancelled", "null"},
      {"2025-03-07T00:00:00Z", "open", "null"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    set_now(s.at);
    Json task = ok("task_set_status", {{"taskId", id}, {"status", s.status}});
    EXPECT_EQ(task["status"], s.status);
    EXPECT_EQ(task["completedAt"].dump(), s.completed_at);
    EXPECT_EQ(task["updatedAt"], format_timestamp(now_));
    EXPECT_EQ(task["createdAt"], "2025-03-01T08:00:00.000Z");
  }
}

TEST_F(TasksTest, SetStatusChecksTheStatusBeforeTheTaskAndRefusesCandidates) {
  const std::string candidate = create_id("ai_candidate");
  // candidate is not an allowed target. The status is checked before the task is looked up, which
  // is why a missing task still gets a validation reply.
  EXPECT_EQ(set_status("none", "candidate"),
            R"(err {"code":"validation","message":"待办状态不在允许范围内：candidate"})");
  // Status names are case-sensitive.
  EXPECT_EQ(set_status("none", "Done"), R"(err {"code":"validation","message":"待办状态不在允许范围内：Done"})");
  EXPECT_EQ(set_status("none", "done"), R"(err {"code":"not_found","message":"待办或期限不存在：none"})");
  for (const char* status : {"open", "done", "cancelled"}) {
    SCOPED_TRACE(status);
    // task_set_status cannot complete, cancel or even open a candidate.
    EXPECT_EQ(set_status(candidate, status),
              R"(err {"code":"conflict","message":"候选待办需先确认，才能完成或取消"})");
  }
}

TEST_F(TasksTest, ConfirmOpensACandidateOnlyAndKeepsItsSource) {
  const std::string candidate = create_id("ai_candidate");
  set_now("2025-03-02T00:00:00Z");
  // Confirming opens the candidate and stamps updatedAt, but keeps its ai_candidate source.
  Json confirmed = ok("task_confirm", {{"taskId", candidate}});
  EXPECT_EQ(confirmed["status"], "open");
  EXPECT_EQ(confirmed["source"], "ai_candidate");
  EXPECT_EQ(confirmed["updatedAt"], "2025-03-02T00:00:00.000Z");
  EXPECT_EQ(outcome("task_confirm", {{"taskId", "none"}}), R"(err {"code":"not_found","message":"待办或期限不存在：none"})");
  const std::string not_candidate = R"(err {"code":"conflict","message":"只有候选待办需要确认"})";
  // A second confirm is refused because the task is already open.
  EXPECT_EQ(outcome("task_confirm", {{"taskId", candidate}}), not_candidate);
  for (const char* status : {"done", "cancelled"}) {
    SCOPED_TRACE(status);
    // Once the task is open task_set_status works, and neither a done nor a cancelled task can be
    // confirmed.
    ASSERT_EQ(set_status(candidate, status).substr(0, 2), "ok");
    EXPECT_EQ(outcome("task_confirm", {{"taskId", candidate}}), not_candidate);
  }
}

TEST_F(TasksTest, StatusAndConfirmationWorkOnArchivedCasesButUpdateDoesNot) {
  const std::string task = create_id();
  const std::string candidate = create_id("ai_candidate");
  // Archived directly in the database after both tasks exist.
  exec("UPDATE cases SET status = 'archived' WHERE id = 'c1'");
  // Status changes and confirmation are allowed on an archived case.
  EXPECT_EQ(ok("task_set_status", {{"taskId", task}, {"status", "done"}})["status"], "done");
  EXPECT_EQ(ok("task_confirm", {{"taskId", candidate}})["status"], "open");
  const Json input = {{"caseId", "c1"}, {"kind", "bad"}, {"title", "t"}, {"dueAt", "x"}};
  // The bad kind and due time are not reported, so the archive check comes before the field
  // checks.
  EXPECT_EQ(outcome("task_update", {{"taskId", task}, {"input", input}}),
            R"(err {"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})");
  const Json to_active_case = {{"caseId", "c2"}, {"kind", "bad"}, {"title", "t"}, {"dueAt", "x"}};
  // Pointing the input at the active c2 is reported as a move, not as the archived case.
  EXPECT_EQ(outcome("task_update", {{"taskId", task}, {"input", to_active_case}}),
            R"(err {"code":"validation","message":"不能把待办移动到其他案卷"})");
  EXPECT_EQ(outcome("task_create", {{"input", input}}),
            R"(err {"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})");
}

TEST_F(TasksTest, UpdateRewritesContentButNeverStatusOrCompletion) {
  // Starts with a reminder, a source event and a note, so the update can show them cleared.
  Json task = create({{"caseId", "c1"}, {"kind", "todo"}, {"title", "t"}, {"dueAt", "2025-03-10T00:00:00Z"},
                      {"reminderAt", "2025-03-09T00:00:00Z"}, {"sourceEventId", "e1"}, {"note", "n"}});
  const std::string id = task["id"];
  set_now("2025-03-02T00:00:00Z");
  ok("task_set_status", {{"taskId", id}, {"status", "done"}});
  set_now("2025-03-03T00:00:00Z");
  // Omitted fields are cleared: reminder and source event to null, note to empty.
  Json updated = ok("task_update", {{"taskId", id},
                                    {"input", {{"caseId", "c1"}, {"kind", "deadline"}, {"title", " 新标题 "},
                                               {"dueAt", "2025-03-20T08:00:00+08:00"}, {"source", "ai_candidate"}}}});
  // Status done and the earlier completedAt survive the update, even though the source now says
  // ai_candidate.
  EXPECT_EQ(masked(updated),
            R"({"id":"ID","caseId":"c1","kind":"deadline","title":"新标题","dueAt":"2025-03-20T00:00:00.000Z","reminderAt":null,"assignee":"","note":"","basis":"","status":"done","source":"ai_candidate","sourceEventId":null,"sourceEventTitle":null,"createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-03T00:00:00.000Z","completedAt":"2025-03-02T00:00:00.000Z","caseTitle":"甲案"})");

  const std::string candidate = create_id("ai_candidate");
  // The reverse also holds: a candidate relabelled manual stays a candidate and still needs
  // task_confirm.
  Json kept = ok("task_update", {{"taskId", candidate},
                                 {"input", {{"caseId", "c1"}, {"kind", "todo"}, {"title", "t"}, {"dueAt", "2025-03-10T00:00:00Z"}, {"source", "manual"}}}});
  EXPECT_EQ(kept["status"], "candidate");
  EXPECT_EQ(kept["source"], "manual");
}

TEST_F(TasksTest, UpdateChecksInOrder) {
  const std::string id = create_id();
  const Json bad = {{"caseId", "c1"}, {"kind", "todo"}, {"title", "t"}, {"dueAt", "x"}};
  // An unknown task is reported before its invalid due time.
  EXPECT_EQ(outcome("task_update", {{"taskId", "none"}, {"input", bad}}),
            R"(err {"code":"not_found","message":"待办或期限不存在：none"})");
  Json moved = bad;
  // caseId is compared untrimmed, so "c1 " counts as another case, and the move is refused before
  // the due time is checked.
  moved["caseId"] = "c1 ";
  EXPECT_EQ(outcome("task_update", {{"taskId", id}, {"input", moved}}),
            R"(err {"code":"validation","message":"不能把待办移动到其他案卷"})");
  EXPECT_EQ(outcome("task_update", {{"taskId", id}, {"input", bad}}),
            R"(err {"code":"validation","message":"时间格式不正确：x"})");
  Json foreign_event = bad;
  foreign_event["dueAt"] = "2025-03-11T00:00:00Z";
  foreign_event["sourceEventId"] = "e2";
  // e2 belongs to c2, so once the due time passes, the event is refused as foreign to the task's
  // case.
  EXPECT_EQ(outcome("task_update", {{"taskId", id}, {"input", foreign_event}}),
            R"(err {"code":"validation","message":"来源事件不属于当前案卷"})");
  // After these refusals, the only task keeps its original due time.
  EXPECT_EQ(ok("task_list", {{"filter", Json::object()}})[0]["dueAt"], "2025-03-10T00:00:00.000Z");
}

}  // namespace
}  // namespace keva
