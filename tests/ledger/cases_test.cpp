/*
 * Tests the ledger's case commands: creating, updating, archiving, restoring, fetching and listing
 * cases, and the query plans of the list SQL. Each test sends a command with JSON arguments and
 * compares either the whole answer text ("ok …" or "err …") or members of the parsed reply. The
 * fixture clock starts at 2025-01-31T08:30:00Z, as the createdAt values show, and set_now or now_
 * move it. The expected text shows that ids come out as #1, #2 … in the order they first appear in
 * an answer. Some tests write to the database directly to add triggers, damage rows or insert
 * materials and tasks.
 */
#include <gtest/gtest.h>

#include "ledger/cases.h"
#include "ledger_fixture.h"

namespace keva {
namespace {

using testing::LedgerTest;
using testing::pluck;
using Strings = std::vector<std::string>;

// An empty filter lists only active cases, as ArchiveAndRestore shows; kAllCases adds the archived
// ones.
const Json kNoFilter = {{"filter", Json::object()}};
const Json kAllCases = {{"filter", {{"includeArchived", true}}}};

class CaseTest : public LedgerTest {};

// Surrounding spaces are trimmed and stage defaults to 咨询. amountCents is null rather than 0, and
// with no names there are no party rows, so parties is empty and every count is zero.
TEST_F(CaseTest, CreateWithATitleOnly) {
  EXPECT_EQ(answer("case_create", {{"input", {{"title", "  张三诉李四  "}}}}),
            R"(ok {"id":"#1","title":"张三诉李四","caseNumber":"","cause":"","stage":"咨询","representation":"",)"
            R"("clientName":"","opponentName":"","court":"","lawyer":"","amountCents":null,"commissionedOn":"",)"
            R"("summary":"","status":"active","createdAt":"2025-01-31T08:30:00.000Z",)"
            R"("updatedAt":"2025-01-31T08:30:00.000Z","parties":[],"eventCount":0,"materialCount":0,)"
            R"("openTaskCount":0,"nextDueAt":null})");
}

// A client or opponent name also creates a party row with role client or opponent, client first,
// so the case is #1 and its parties are #2 and #3. Trimming covers the full-width space U+3000
// too, and an amountCents of 0 stays 0 instead of becoming null.
TEST_F(CaseTest, CreateWritesClientAndOpponentRowsAndListsTheSameMembers) {
  const std::string created =
      answer("case_create", {{"input",
                              {{"title", "买卖合同纠纷"},
                               {"caseNumber", " (2025)沪0101民初1号 "},
                               {"stage", "一审"},
                               {"clientName", "甲公司"},
                               {"opponentName", "\u3000乙公司 "},
                               {"amountCents", 0},
                               {"commissionedOn", " 2024-03-01 "}}}});
  // The case's own members, shared by the create reply and the list entry; the list entry adds
  // partyCount where the detail carries the parties array.
  const std::string members =
      R"("id":"#1","title":"买卖合同纠纷","caseNumber":"(2025)沪0101民初1号","cause":"","stage":"一审",)"
      R"("representation":"","clientName":"甲公司","opponentName":"乙公司","court":"","lawyer":"",)"
      R"("amountCents":0,"commissionedOn":"2024-03-01","summary":"","status":"active",)"
      R"("createdAt":"2025-01-31T08:30:00.000Z","updatedAt":"2025-01-31T08:30:00.000Z")";
  EXPECT_EQ(created,
            "ok {" + members +
                R"(,"parties":[{"id":"#2","caseId":"#1","name":"甲公司","role":"client","phone":"",)"
                R"("organization":"","note":"","createdAt":"2025-01-31T08:30:00.000Z",)"
                R"("updatedAt":"2025-01-31T08:30:00.000Z"},{"id":"#3","caseId":"#1","name":"乙公司",)"
                R"("role":"opponent","phone":"","organization":"","note":"",)"
                R"("createdAt":"2025-01-31T08:30:00.000Z","updatedAt":"2025-01-31T08:30:00.000Z"}],)"
                R"("eventCount":0,"materialCount":0,"openTaskCount":0,"nextDueAt":null})");
  EXPECT_EQ(answer("case_list", kNoFilter),
            "ok [{" + members + R"(,"partyCount":2,"eventCount":0,"materialCount":0,"openTaskCount":0,"nextDueAt":null}])");
}

// There are two kinds of refusal: argument decoding errors come back as a plain string, and
// validation errors as a code/message object. The input may also be a positional array, which is
// refused when empty or when it holds more than 12 members; null is not accepted for a string
// member.
TEST_F(CaseTest, CreateRefusesBadInputAndWritesNothing) {
  struct Row {
    Json input;
    const char* answer;
  };
  // The validation rows fix the order of the checks: a blank title wins over a negative amount and
  // a bad date, and a negative amount wins over a bad date. The date must be a real calendar day
  // (2023 has no 29 February), written as four, two and two digits with nothing after.
  const Row rows[] = {
      {Json::object(), R"(err "invalid args `input` for command `case_create`: missing field `title`")"},
      {Json::array(),
       R"(err "invalid args `input` for command `case_create`: invalid length 0, expected struct CaseInput with 12 elements")"},
      {Json::array({"t", "", "", "", "", "", "", "", "", nullptr, "", "", "x"}),
       R"(err "invalid args `input` for command `case_create`: invalid length 13, expected struct CaseInput with 12 elements")"},
      {"t", R"(err "invalid args `input` for command `case_create`: invalid type: string \"t\", expected struct CaseInput")"},
      {{{"title", nullptr}},
       R"(err "invalid args `input` for command `case_create`: invalid type: null, expected a string for field `title`")"},
      {{{"title", "t"}, {"summary", nullptr}},
       R"(err "invalid args `input` for command `case_create`: invalid type: null, expected a string for field `summary`")"},
      {{{"title", "t"}, {"amountCents", 12.5}},
       R"(err "invalid args `input` for command `case_create`: invalid type: floating point `12.5`, expected i64 for field `amountCents`")"},
      {{{"title", " \u3000 "}}, R"(err {"code":"validation","message":"案件名称不能为空"})"},
      {{{"title", ""}, {"amountCents", -1}, {"commissionedOn", "x"}},
       R"(err {"code":"validation","message":"案件名称不能为空"})"},
      {{{"title", "t"}, {"amountCents", -1}, {"commissionedOn", "x"}},
       R"(err {"code":"validation","message":"标的额不能为负数"})"},
      {{{"title", "t"}, {"commissionedOn", "2023-02-29"}},
       R"(err {"code":"validation","message":"委托日期格式应为 YYYY-MM-DD"})"},
      {{{"title", "t"}, {"commissionedOn", "2024/03/01"}},
       R"(err {"code":"validation","message":"委托日期格式应为 YYYY-MM-DD"})"},
      {{{"title", "t"}, {"commissionedOn", "2024-3-1"}},
       R"(err {"code":"validation","message":"委托日期格式应为 YYYY-MM-DD"})"},
      {{{"title", "t"}, {"commissionedOn", "2024-03-01abc"}},
       R"(err {"code":"validation","message":"委托日期格式应为 YYYY-MM-DD"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input.dump());
    EXPECT_EQ(answer("case_create", {{"input", row.input}}), row.answer);
  }
  // No refused create may leave a row, archived or active.
  EXPECT_EQ(ok("case_list", kAllCases), Json::array());
}

// A one-element positional array is accepted with the other members defaulted, unlike the empty
// array refused above.
TEST_F(CaseTest, CreateStoresNormalisedValues) {
  struct Row {
    Json input;
    Json expected;  // members of the reply that must hold these values
  };
  // A blank stage falls back to the default, a name made only of spaces becomes "" and creates no
  // party, and the largest int64 amount comes back exactly.
  const Row rows[] = {
      {Json::array({" t "}), {{"title", "t"}, {"stage", "咨询"}, {"amountCents", nullptr}}},
      {{{"title", "t"}, {"amountCents", nullptr}, {"stage", " \t"}}, {{"amountCents", nullptr}, {"stage", "咨询"}}},
      {{{"title", "t"}, {"clientName", "\u3000 "}, {"opponentName", ""}}, {{"clientName", ""}, {"parties", Json::array()}}},
      {{{"title", "t"}, {"commissionedOn", ""}, {"amountCents", 9223372036854775807}},
       {{"commissionedOn", ""}, {"amountCents", 9223372036854775807}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input.dump());
    Json reply = ok("case_create", {{"input", row.input}});
    // Only the listed members are checked; the rest of the reply may hold anything.
    for (const auto& [key, value] : row.expected.items()) EXPECT_EQ(reply[key], value) << key;
  }
}

// The trigger lets the client party row in but aborts the opponent row. The case insert and the
// client row are undone with it, leaving both tables empty, and the SQLite message is carried
// inside a db error.
TEST_F(CaseTest, CreateRollsBackTheCaseWhenAPartyRowFails) {
  Db db = this->db();
  ASSERT_TRUE(db.exec("CREATE TRIGGER refuse_opponent BEFORE INSERT ON case_parties WHEN NEW.role = 'opponent' "
                      "BEGIN SELECT RAISE(ABORT, 'opponent refused'); END")
                  .ok());
  EXPECT_EQ(answer("case_create", {{"input", {{"title", "t"}, {"clientName", "甲"}, {"opponentName", "乙"}}}}),
            R"(err {"code":"db","message":"数据库操作失败：opponent refused"})");
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM cases").value(), 0);
  EXPECT_EQ(db.query_int("SELECT COUNT(*) FROM case_parties").value(), 0);
}

// Update replaces the whole input: members absent from it (summary, amountCents, court) go back to
// their defaults, not to the stored values. It works on an archived case, keeps status archived
// and createdAt, and moves updatedAt to the new clock. It leaves the party rows alone, so the
// client party is still 甲 though clientName is now 丙.
TEST_F(CaseTest, UpdateReplacesEveryMemberOfArchivedCasesTooAndLeavesParties) {
  const std::string id = make_case(
      {{"title", "旧"}, {"clientName", "甲"}, {"summary", "要点"}, {"amountCents", 100}, {"court", "某院"}});
  ok("case_archive", {{"caseId", id}});
  set_now("2025-02-01T00:00:00Z");
  EXPECT_EQ(answer("case_update", {{"caseId", id}, {"input", {{"title", " 新 "}, {"clientName", "丙"}}}}),
            R"(ok {"id":"#1","title":"新","caseNumber":"","cause":"","stage":"咨询","representation":"",)"
            R"("clientName":"丙","opponentName":"","court":"","lawyer":"","amountCents":null,"commissionedOn":"",)"
            R"("summary":"","status":"archived","createdAt":"2025-01-31T08:30:00.000Z",)"
            R"("updatedAt":"2025-02-01T00:00:00.000Z","parties":[{"id":"#2","caseId":"#1","name":"甲",)"
            R"("role":"client","phone":"","organization":"","note":"","createdAt":"2025-01-31T08:30:00.000Z",)"
            R"("updatedAt":"2025-01-31T08:30:00.000Z"}],"eventCount":0,"materialCount":0,"openTaskCount":0,)"
            R"("nextDueAt":null})");
}

// The case lookup comes first, so an unknown id is reported even when the title is blank. The id
// is not trimmed, so a trailing space misses. Validation runs only for an existing case, and a
// missing caseId key is a decoding error. The last line shows that none of the refused updates
// changed the case.
TEST_F(CaseTest, UpdateChecksTheCaseBeforeTheInput) {
  const std::string id = make_case({{"title", "原"}});
  EXPECT_EQ(answer("case_update", {{"caseId", "nope"}, {"input", {{"title", ""}}}}),
            R"(err {"code":"not_found","message":"案件不存在：nope"})");
  EXPECT_EQ(answer("case_update", {{"caseId", id + " "}, {"input", {{"title", "t"}}}}),
            "err {\"code\":\"not_found\",\"message\":\"案件不存在：#1 \"}");
  EXPECT_EQ(answer("case_update", {{"caseId", id}, {"input", {{"title", "t"}, {"amountCents", -5}}}}),
            R"(err {"code":"validation","message":"标的额不能为负数"})");
  EXPECT_EQ(answer("case_update", {{"input", {{"title", "t"}}}}),
            R"(err "invalid args `caseId` for command `case_update`: command case_update missing required key caseId")");
  EXPECT_EQ(ok("case_get", {{"caseId", id}})["title"], "原");
}

// Lists are ordered by updatedAt, newest first. A is created at 08:30 and B at 08:31, then A is
// archived twice, at 08:32 and 08:33. Each call succeeds and stamps updatedAt again, which puts A
// above B in the full list.
TEST_F(CaseTest, ArchiveAndRestoreAreIdempotentAndMoveTheCaseToTheTop) {
  const std::string a = make_case({{"title", "A"}});
  set_now("2025-01-31T08:31:00Z");
  const std::string b = make_case({{"title", "B"}});
  EXPECT_EQ(pluck(ok("case_list", kNoFilter), "title"), (Strings{"B", "A"}));

  for (const char* at : {"2025-01-31T08:32:00Z", "2025-01-31T08:33:00Z"}) {
    set_now(at);
    Json archived = ok("case_archive", {{"caseId", a}});
    EXPECT_EQ(archived["status"], "archived");
    EXPECT_EQ(archived["updatedAt"], format_timestamp(now_));
  }
  EXPECT_EQ(pluck(ok("case_list", kNoFilter), "title"), (Strings{"B"}));
  EXPECT_EQ(pluck(ok("case_list", kAllCases), "title"), (Strings{"A", "B"}));

  // Restoring B at 08:34 gives it the newest updatedAt and puts it back on top.
  set_now("2025-01-31T08:34:00Z");
  EXPECT_EQ(ok("case_restore", {{"caseId", b}})["status"], "active");
  EXPECT_EQ(pluck(ok("case_list", kAllCases), "title"), (Strings{"B", "A"}));

  // Each of the three commands echoes an unknown id as given, trailing space included.
  for (const char* command : {"case_archive", "case_restore", "case_get"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(answer(command, {{"caseId", "x "}}), R"(err {"code":"not_found","message":"案件不存在：x "})");
  }
}

// The conflict comes from the case's archived status alone: the same event arguments succeed once
// the case is restored.
TEST_F(CaseTest, AnArchivedCaseRefusesNewEventsUntilRestored) {
  const std::string id = make_case({{"title", "t"}});
  ok("case_archive", {{"caseId", id}});
  const Json event = {{"input",
                       {{"caseId", id}, {"eventType", "phone"}, {"title", "通话"}, {"occurredAt", "2025-01-31T08:00:00Z"}}}};
  EXPECT_EQ(answer("event_create", event),
            R"(err {"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})");
  ok("case_restore", {{"caseId", id}});
  EXPECT_EQ(ok("event_create", event)["title"], "通话");
}

// The parties are created a minute apart, in the reverse of the expected order, so age alone
// cannot give the expected list; the role decides first.
TEST_F(CaseTest, DetailListsPartiesByRoleThenAge) {
  const std::string id = make_case({{"title", "t"}});
  int minute = 31;
  for (const char* role : {"other", "court", "contact", "opponent", "client"}) {
    // minute runs from 31 to 35, always two digits, so each text is a valid timestamp.
    set_now("2025-01-31T08:" + std::to_string(minute++) + ":00Z");
    ok("party_save", {{"input", {{"caseId", id}, {"name", role}, {"role", role}}}});
  }
  EXPECT_EQ(pluck(ok("case_get", {{"caseId", id}})["parties"], "name"),
            (Strings{"client", "opponent", "contact", "other", "court"}));
}

// Writing text into the integer amount column makes reading the row fail. The detail and the list
// both report it as the same db error rather than skipping or converting the value.
TEST_F(CaseTest, ADamagedRowIsADatabaseError) {
  const std::string id = make_case({{"title", "t"}});
  Db db = this->db();
  ASSERT_TRUE(db.exec("UPDATE cases SET amount_cents = 'abc'").ok());
  EXPECT_EQ(answer("case_get", {{"caseId", id}}),
            R"(err {"code":"db","message":"数据库操作失败：column amount_cents holds a value of the wrong type"})");
  EXPECT_EQ(answer("case_list", kNoFilter), answer("case_get", {{"caseId", id}}));
}

// Cases made with make_cases get strictly rising updatedAt values, so the list order is the
// reverse of the creation order.
class CaseListTest : public LedgerTest {
 protected:
  // Creates the cases in order, each one second after the one before.
  void make_cases(const std::vector<Json>& inputs) {
    for (const Json& input : inputs) {
      now_ = add_seconds(now_, 1);
      make_case(input);
    }
  }
  Strings titles(const Json& filter) { return pluck(ok("case_list", {{"filter", filter}}), "title"); }
};

// Search looks at title, caseNumber, cause, clientName and opponentName. % and _ match only
// themselves and a backslash is an ordinary character: "%" finds the title holding a literal %,
// and "a_b" does not find axb. Latin letters match regardless of case, so abc finds ABC-1. 丁 holds
// 张 in summary, court, lawyer, representation and, once the party below is added, in a party name,
// yet the 张 query skips it, so none of those are searched.
TEST_F(CaseListTest, SearchMatchesFiveColumnsAndOnlyAsTyped) {
  make_cases({{{"title", "欠款50%"}},
              {{"title", "欠款500元"}},
              {{"title", "甲"}, {"caseNumber", "axb"}},
              {{"title", "乙"}, {"caseNumber", "ABC-1"}},
              {{"title", "丙"}, {"cause", "C:\\docs"}},
              {{"title", "丁"}, {"summary", "张"}, {"court", "张"}, {"lawyer", "张"}, {"representation", "张"}},
              {{"title", "戊"}, {"clientName", "张三"}},
              {{"title", "己"}, {"opponentName", "李张"}}});
  // The id of 丁, found through its title, so that a party named 张 can be added to it.
  const std::string quiet = ok("case_list", {{"filter", {{"query", "丁"}}}})[0]["id"];
  ok("party_save", {{"input", {{"caseId", quiet}, {"name", "张"}, {"role", "contact"}}}});
  struct Row {
    const char* query;
    Strings titles;
  };
  // The query is trimmed, full-width space included; a query of spaces only filters nothing and
  // returns all eight cases, newest first.
  const Row rows[] = {
      {"50%", {"欠款50%"}},
      {"%", {"欠款50%"}},
      {"a_b", {}},
      {"_", {}},
      {"\\", {"丙"}},
      {"abc", {"乙"}},
      {" 张\u3000", {"己", "戊"}},
      {"欠款", {"欠款500元", "欠款50%"}},
      {"  ", {"己", "戊", "丁", "丙", "乙", "甲", "欠款500元", "欠款50%"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    EXPECT_EQ(titles({{"query", row.query}}), row.titles);
  }
}

// The stage must match the stored stage exactly once the spaces around it, full-width ones
// included, are trimmed: 立案 does not find 立案中, and a stage of spaces is no filter. The positional
// form is [query, stage, includeArchived].
TEST_F(CaseListTest, StageFilterIsExactAfterTrimming) {
  make_cases({{{"title", "A"}, {"stage", "立案"}}, {{"title", "B"}, {"stage", "立案中"}}, {{"title", "C"}}});
  EXPECT_EQ(titles({{"stage", "立案"}}), (Strings{"A"}));
  EXPECT_EQ(titles({{"stage", " 立案\u3000"}}), (Strings{"A"}));
  EXPECT_EQ(titles({{"stage", "咨询"}}), (Strings{"C"}));
  EXPECT_EQ(titles({{"stage", " "}}), (Strings{"C", "B", "A"}));
  EXPECT_EQ(titles(Json::array({"", "立案中", false})), (Strings{"B"}));
}

// null is refused for a string member, a positional filter takes exactly three members, and the
// filter key itself is required even though all its members may be absent.
TEST_F(CaseListTest, FilterRefusesNullAndExtraValues) {
  EXPECT_EQ(answer("case_list", {{"filter", {{"query", nullptr}}}}),
            R"(err "invalid args `filter` for command `case_list`: invalid type: null, expected a string for field `query`")");
  EXPECT_EQ(answer("case_list", {{"filter", Json::array({"", "", false, 1})}}),
            R"(err "invalid args `filter` for command `case_list`: invalid length 4, expected struct CaseFilter with 3 elements")");
  EXPECT_EQ(answer("case_list", Json::object()),
            R"(err "invalid args `filter` for command `case_list`: command case_list missing required key filter")");
}

// busy gets three events, three materials of which two are archived, and five tasks of which two
// are open. Only archived materials and open tasks count. nextDueAt is the earliest open due time,
// 2025-01-01, though the done and candidate tasks are due earlier. idle, created later at 09:00,
// is listed first with zero counts and a null nextDueAt.
TEST_F(CaseListTest, CountsOnlyArchivedMaterialsAndOpenTasks) {
  const std::string busy = make_case({{"title", "busy"}, {"clientName", "甲"}, {"opponentName", "乙"}});
  set_now("2025-01-31T09:00:00Z");
  make_case({{"title", "idle"}});
  for (const char* title : {"一", "二", "三"}) make_event(busy, title, "2025-01-30T00:00:00Z");
  Db db = this->db();
  // stored_path reuses the id (?1), which gives each row its own path.
  Stmt material = Stmt::prepare(db, "INSERT INTO materials (id, case_id, original_name, stored_path, size_bytes, "
                                    "sha256, status, archived_at) VALUES (?1, ?2, 'f', ?1, 1, 'h', ?3, 't')")
                      .value();
  int n = 0;
  for (const char* status : {"archived", "archived", "missing"}) {
    material.reset();
    ASSERT_TRUE(material.bind(1, "m" + std::to_string(++n)).bind(2, busy).bind(3, status).run().ok());
  }
  Stmt task = Stmt::prepare(db, "INSERT INTO task_deadlines (id, case_id, kind, title, due_at, status, created_at, "
                                "updated_at) VALUES (?1, ?2, 'todo', 't', ?3, ?4, 't', 't')")
                  .value();
  const std::pair<const char*, const char*> tasks[] = {{"2025-03-01T00:00:00.000Z", "open"},
                                                       {"2025-01-01T00:00:00.000Z", "open"},
                                                       {"2024-06-01T00:00:00.000Z", "done"},
                                                       {"2024-01-01T00:00:00.000Z", "candidate"},
                                                       {"2023-01-01T00:00:00.000Z", "cancelled"}};
  for (const auto& [due, status] : tasks) {
    task.reset();
    // The due text also serves as the task id, which keeps the ids distinct.
    ASSERT_TRUE(task.bind(1, due).bind(2, busy).bind(3, due).bind(4, status).run().ok());
  }

  const std::string busy_counts =
      R"("eventCount":3,"materialCount":2,"openTaskCount":2,"nextDueAt":"2025-01-01T00:00:00.000Z")";
  Json list = ok("case_list", kNoFilter);
  ASSERT_EQ(pluck(list, "title"), (Strings{"idle", "busy"}));
  // Compares the reply text from partyCount to its end, so the order of the count members is
  // checked as well.
  EXPECT_EQ(list[0].dump().substr(list[0].dump().find("\"partyCount\"")),
            R"("partyCount":0,"eventCount":0,"materialCount":0,"openTaskCount":0,"nextDueAt":null})");
  EXPECT_EQ(list[1].dump().substr(list[1].dump().find("\"partyCount\"")), R"("partyCount":2,)" + busy_counts + "}");
  // The detail has no partyCount but the same four counts as the list entry.
  const std::string detail = ok("case_get", {{"caseId", busy}}).dump();
  EXPECT_EQ(detail.substr(detail.find("\"eventCount\"")), busy_counts + "}");
}

// Both checks search the text of SQLite's query plan for the SQL that case_list_sql builds from a
// filter; CaseFilter's positional members here are query, stage and includeArchived, as in the
// array form above.
TEST_F(CaseListTest, CountsReachEachTableThroughItsCaseIndexOrInOnePass) {
  Db db = this->db();
  // A search keeps few cases: each one's counts come through the case indexes.
  const std::string searched = testing::query_plan(db, case_list_sql(CaseFilter{"张", "立案", true}));
  SCOPED_TRACE(searched);
  EXPECT_NE(searched.find("idx_tasks_case_due"), std::string::npos);
  // Finding open tasks through the status index would scan the tasks of every case; a search must
  // not do that.
  EXPECT_EQ(searched.find("idx_tasks_status_due"), std::string::npos);
  EXPECT_NE(searched.find("idx_events_case_time"), std::string::npos);
  EXPECT_NE(searched.find("idx_materials_case_time"), std::string::npos);
  EXPECT_NE(searched.find("idx_parties_case"), std::string::npos);
  // The whole list reads each table once, grouped by case, and never looks a case up in it.
  const std::string whole = testing::query_plan(db, case_list_sql(CaseFilter{}));
  SCOPED_TRACE(whole);
  // A CORRELATED subquery would run once per case row, so the whole list must avoid it and read
  // cases through idx_cases_status_updated.
  EXPECT_EQ(whole.find("CORRELATED"), std::string::npos);
  EXPECT_EQ(whole.find("idx_tasks_status_due"), std::string::npos);
  EXPECT_NE(whole.find("idx_cases_status_updated"), std::string::npos);
}

}  // namespace
}  // namespace keva
