/*
 * Checks task_list filtering and ordering, and that a filter naming a case makes the generated SQL
 * use the case index. Tasks are made through task_create and task_set_status, so they pass the
 * same rules as in real use. Results are compared as space-separated titles. The filters fixture
 * archives a case only after its task exists, since creating tasks on an archived case is refused.
 * plan() reads SQLite's EXPLAIN QUERY PLAN output for the text built by task_list_sql.
 */
#include <gtest/gtest.h>

#include "ledger/task_list.h"
#include "ledger_rows.h"

namespace keva {
namespace {

class TaskListTest : public testing::LedgerWorkspace {
 protected:
  TaskListTest() {
    add_case("c1", "甲案");
    add_case("c2", "乙案");
    add_case("old", "旧案");
    add_event("e1", "c1", "开庭通知");
  }
  // Adds a task through task_create (then sets its status), named by its title.
  void task(const std::string& title, const std::string& case_id, const std::string& kind, const std::string& due_at,
            const std::string& status = "open") {
    Json input = {{"caseId", case_id}, {"kind", kind}, {"title", title}, {"dueAt", due_at}};
    // task_set_status cannot set candidate, so a candidate comes from creating the task with the
    // ai_candidate source.
    if (status == "candidate") input["source"] = "ai_candidate";
    const std::string id = ok("task_create", {{"input", input}})["id"];
    // Open needs no second call, because new manual tasks start open.
    if (status != "open" && status != "candidate") ok("task_set_status", {{"taskId", id}, {"status", status}});
  }
  // The titles of the listed tasks, in list order.
  std::string titles(const Json& filter) {
    testing::Answer a = call("task_list", {{"filter", filter}});
    // A refusal is returned as text, so a test can compare it like any list.
    if (!a.ok) return "refused " + a.json;
    std::string out;
    for (const Json& t : a.value()) out += t["title"].get<std::string>() + " ";
    return out;
  }
  // One line per step of the statement's query plan.
  std::string plan(const TaskFilter& filter) {
    // Column 3 of each EXPLAIN QUERY PLAN row is its detail text.
    auto stmt = Stmt::prepare(db_, "EXPLAIN QUERY PLAN " + task_list_sql(filter));
    EXPECT_TRUE(stmt.ok());
    std::string out;
    while (*stmt->step()) out += stmt->text(3) + "\n";
    return out;
  }
};

// Due times: a 1 Mar, b 2 Mar, c 3 Mar ... The archived case's tasks are listed too.
class TaskListFiltersTest : public TaskListTest {
 protected:
  TaskListFiltersTest() {
    task("a", "c1", "todo", "2025-03-01T00:00:00Z");
    task("b", "c2", "deadline", "2025-03-02T00:00:00Z", "done");
    task("c", "old", "hearing", "2025-03-03T00:00:00Z");
    task("d", "c1", "todo", "2025-03-04T00:00:00Z", "candidate");
    task("e", "c1", "appointment", "2025-03-05T00:00:00Z", "cancelled");
    // Archived after task c was created, and its task is still listed.
    exec("UPDATE cases SET status = 'archived' WHERE id = 'old'");
  }
};

TEST_F(TaskListFiltersTest, Statuses) {
  struct Case {
    const char* filter;
    const char* titles;
  };
  // Candidates appear only when asked for: either by includeCandidates with no statuses, or by
  // naming candidate. Once statuses are given, includeCandidates adds nothing, as the open row
  // shows. Blank entries are dropped, an all-blank list means no filter, and duplicates are
  // harmless. Statuses match exactly, so a padded, differently cased or unknown value yields an
  // empty list rather than a refusal.
  const Case cases[] = {
      {R"({})", "a b c e "},
      {R"({"includeCandidates":true})", "a b c d e "},
      {R"({"statuses":["candidate"]})", "d "},
      {R"({"statuses":["open"],"includeCandidates":true})", "a c "},
      {R"({"statuses":["done","cancelled","done"]})", "b e "},
      {R"({"statuses":["",""]})", "a b c e "},
      {R"({"statuses":["","candidate"]})", "d "},
      {R"({"statuses":[" open"]})", ""},
      {R"({"statuses":["Open","later"]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(titles(Json::parse(c.filter)), c.titles);
  }
}

TEST_F(TaskListFiltersTest, CaseAndKinds) {
  struct Case {
    const char* filter;
    const char* titles;
  };
  const Case cases[] = {
      {R"({"caseId":"c1","includeCandidates":true})", "a d e "},
      {R"({"caseId":"old"})", "c "},
      {R"({"caseId":""})", "a b c e "},
      {R"({"caseId":null})", "a b c e "},
      {R"({"caseId":"C1"})", ""},
      {R"({"kinds":["todo","hearing"]})", "a c "},
      {R"({"kinds":["","deadline"],"caseId":"c2"})", "b "},
      {R"({"kinds":[""]})", "a b c e "},
      {R"({"kinds":["meeting"]})", ""},
      {R"({"caseId":"c1","kinds":["todo"],"statuses":["candidate","open"]})", "a d "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(titles(Json::parse(c.filter)), c.titles);
  }
}

TEST_F(TaskListFiltersTest, DueTimeBoundsAreInclusiveTexts) {
  struct Case {
    const char* filter;
    const char* titles;
  };
  // Bounds are compared as text against the stored UTC times and include both ends, so one
  // millisecond inside either side of b's time shuts it out. A date-only bound such as 2025-03-01
  // sorts before 2025-03-01T00:00:00.000Z, so the array row still lists a. The array form is read
  // as caseId, statuses, kinds, from, to, includeCandidates.
  const Case cases[] = {
      {R"({"from":"2025-03-02T00:00:00.000Z","to":"2025-03-03T00:00:00.000Z"})", "b c "},
      {R"({"from":"2025-03-02T00:00:00.001Z","to":"2025-03-02T23:59:59.999Z"})", ""},
      {R"({"from":"2025-03-04T00:00:00.000Z"})", "e "},
      {R"({"to":"2025-03-01T00:00:00.000Z"})", "a "},
      {R"({"from":"","to":null})", "a b c e "},
      {R"({"from":"2025-03-04","to":"2025-03-02"})", ""},
      {R"(["c1",[],[],"2025-03-01","2025-03-05T00:00:00.000Z",true])", "a d e "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    EXPECT_EQ(titles(Json::parse(c.filter)), c.titles);
  }
}

TEST_F(TaskListTest, OrderedByDueTimeThenCreationWithCaseAndEventTitles) {
  set_now("2025-03-01T09:00:00Z");
  task("later-created", "c1", "todo", "2025-03-10T00:00:00Z");
  set_now("2025-03-01T08:00:00Z");
  // +08:00 converts to 2025-03-10T00:00:00Z, the same due time as later-created. The tie is broken
  // by creation time: 08:00 before 09:00.
  ok("task_create", {{"input", {{"caseId", "c2"}, {"kind", "todo"}, {"title", "earlier-created"},
                                {"dueAt", "2025-03-10T08:00:00+08:00"}}}});
  Json first = ok("task_create", {{"input", {{"caseId", "c1"}, {"kind", "hearing"}, {"title", "first"},
                                             {"dueAt", "2025-03-09T00:00:00Z"}, {"sourceEventId", "e1"}}}});
  // first is due a day earlier and leads.
  EXPECT_EQ(titles(Json::object()), "first earlier-created later-created ");
  // An empty array is accepted as a filter with every field left out.
  Json listed = ok("task_list", {{"filter", Json::array()}});
  // A listed task is identical to task_create's reply, including the joined event and case titles.
  EXPECT_EQ(listed[0].dump(), first.dump());
  EXPECT_EQ(listed[0]["sourceEventTitle"], "开庭通知");
  EXPECT_EQ(listed[1]["caseTitle"], "乙案");
}

TEST_F(TaskListTest, FilterIsReadByItsFieldList) {
  struct Case {
    const char* args;
    const char* refusal;
  };
  // Every filter field may be absent, but present values must have the right type. Null is refused
  // for statuses and includeCandidates, even though caseId, from and to accept it.
  const Case cases[] = {
      {R"({})", "invalid args `filter` for command `task_list`: command task_list missing required key filter"},
      {R"({"filter":null})", "invalid args `filter` for command `task_list`: invalid type: null, expected struct TaskFilter"},
      {R"({"filter":{"statuses":null}})",
       "invalid args `filter` for command `task_list`: invalid type: null, expected a sequence for field `statuses`"},
      {R"({"filter":{"kinds":["todo",1]}})",
       "invalid args `filter` for command `task_list`: invalid type: integer `1`, expected a string for field `kinds`"},
      {R"({"filter":{"includeCandidates":null}})",
       "invalid args `filter` for command `task_list`: invalid type: null, expected a boolean for field `includeCandidates`"},
      {R"({"filter":[null,[],[],null,null,false,1]})",
       "invalid args `filter` for command `task_list`: invalid length 7, expected struct TaskFilter with 6 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(err("task_list", Json::parse(c.args)), c.refusal);
  }
}

TEST_F(TaskListTest, AGivenCaseIsFoundThroughTheCaseIndex) {
  // Fields in order: caseId, statuses, kinds, from, to, includeCandidates. Each variant adds other
  // conditions on top of the case.
  const TaskFilter filters[] = {
      {"c1", {}, {}, std::nullopt, std::nullopt, false},
      {"c1", {"open", "done"}, {}, std::nullopt, std::nullopt, false},
      {"c1", {}, {"todo"}, "2025-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z", true},
      {"c1", {"candidate"}, {"todo", "hearing"}, std::nullopt, "2026-01-01T00:00:00.000Z", false},
  };
  for (const TaskFilter& f : filters) {
    const std::string p = plan(f);
    SCOPED_TRACE(p);
    // Whatever else the filter holds, the plan must seek idx_tasks_case_due on case_id.
    EXPECT_NE(p.find("USING INDEX idx_tasks_case_due (case_id=?"), std::string::npos);
  }
}

}  // namespace
}  // namespace keva
