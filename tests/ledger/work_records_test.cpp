/*
 * Tests the work_record_save and work_record_list commands against a ledger workspace seeded with
 * two active cases, one archived case and one event in each active case. A save with no usable id
 * creates a record at version 1, and a save with an id updates that record and raises its version.
 * Input arrives as an object or a positional array, is trimmed, and is checked in a fixed order
 * whose first failure decides the reply. Listing is per case, newest update first, and works for
 * unknown or archived cases.
 */
#include <gtest/gtest.h>

#include "ledger_rows.h"

namespace keva {
namespace {

class WorkRecordsTest : public testing::LedgerWorkspace {
 protected:
  // e1 belongs to c1 and e2 to c2, so a save in c1 that names e2 exercises the cross-case event
  // check; "old" is the archived case.
  WorkRecordsTest() {
    add_case("c1", "甲案");
    add_case("c2", "乙案");
    add_case("old", "旧案", "archived");
    add_event("e1", "c1", "电话");
    add_event("e2", "c2", "会见");
  }
  // Wraps the record under the "input" key that work_record_save reads and returns the successful
  // reply's value through ok.
  Json save(const Json& input) { return ok("work_record_save", {{"input", input}}); }
};

TEST_F(WorkRecordsTest, NewRecordIsVersionOneAndConfirmedInternalByDefault) {
  // The three ways of giving no id (null, empty string, key omitted) must each create a new record
  // rather than look one up.
  for (const char* id : {R"("id":null,)", R"("id":"",)", ""}) {
    SCOPED_TRACE(id);
    // The title is padded with ASCII spaces and an ideographic space (U+3000) to show that both
    // are trimmed; a body of spaces comes back empty.
    Json input = Json::parse(std::string("{") + id + R"("caseId":"c1","title":"  阅卷\u3000","body":"  "})");
    Json record = save(input);
    // masked replaces the generated id with "ID" so the rest compares literally; createdAt,
    // updatedAt and confirmedAt all equal the fixture clock because a new record defaults to
    // confirmed.
    EXPECT_EQ(masked(record),
              R"({"id":"ID","caseId":"c1","eventId":null,"title":"阅卷","body":"","visibility":"internal","status":"confirmed","version":1,"createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-01T08:00:00.000Z","confirmedAt":"2025-03-01T08:00:00.000Z"})");
    // The generated id itself is 36 characters long.
    EXPECT_EQ(record["id"].get<std::string>().size(), 36u);
  }
  // Positional form in field order id, caseId, eventId, title, body; leaving out the trailing
  // visibility and status still gives their defaults, and the body is trimmed like the title.
  EXPECT_EQ(masked(save(Json::parse(R"([null,"c1","e1","会见记录"," 正文 "])"))),
            R"({"id":"ID","caseId":"c1","eventId":"e1","title":"会见记录","body":"正文","visibility":"internal","status":"confirmed","version":1,"createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-01T08:00:00.000Z","confirmedAt":"2025-03-01T08:00:00.000Z"})");
  // Saving records does not touch the case's own updatedAt, which keeps its seeded value.
  EXPECT_EQ(case_updated_at("c1"), "2025-01-01T00:00:00.000Z");
}

// Each input also breaks a later rule, so the reply proves which check runs first: case exists,
// case not archived, visibility, status, title, event exists, event in this case, record exists,
// record stays in its case.
TEST_F(WorkRecordsTest, SaveChecksInOrder) {
  // A real record in c1 that the last two cases try to move into other cases.
  const Json saved = save({{"caseId", "c1"}, {"title", "t"}, {"body", ""}});
  const std::string c1_record = saved["id"];
  struct Case {
    const char* name;
    Json input;
    std::string reply;
  };
  const Case cases[] = {
      {"unknown case", {{"caseId", "none"}, {"title", ""}, {"body", ""}, {"visibility", "x"}},
       R"(err {"code":"not_found","message":"案件不存在：none"})"},
      {"archived case before fields", {{"caseId", "old"}, {"title", ""}, {"body", ""}, {"visibility", "x"}},
       R"(err {"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})"},
      {"visibility untrimmed", {{"caseId", "c1"}, {"title", ""}, {"body", ""}, {"visibility", " client"}},
       R"(err {"code":"validation","message":"记录可见范围不在允许范围内： client"})"},
      {"status", {{"caseId", "c1"}, {"title", ""}, {"body", ""}, {"status", "Draft"}},
       R"(err {"code":"validation","message":"记录状态不在允许范围内：Draft"})"},
      {"blank title", {{"caseId", "c1"}, {"title", " \u3000"}, {"body", ""}, {"eventId", "e2"}},
       R"(err {"code":"validation","message":"记录标题不能为空"})"},
      {"unknown event", {{"caseId", "c1"}, {"title", "t"}, {"body", ""}, {"eventId", "ex"}},
       R"(err {"code":"not_found","message":"办案事件不存在：ex"})"},
      {"event of another case before the record", {{"id", "no-such"}, {"caseId", "c1"}, {"title", "t"}, {"body", ""}, {"eventId", "e2"}},
       R"(err {"code":"validation","message":"关联事件不属于当前案卷"})"},
      {"blank id is looked up as sent", {{"id", "  "}, {"caseId", "c1"}, {"title", "t"}, {"body", ""}},
       R"(err {"code":"not_found","message":"律师工作记录不存在：  "})"},
      {"record of another case", {{"id", c1_record}, {"caseId", "c2"}, {"title", "t"}, {"body", ""}},
       R"(err {"code":"validation","message":"不能把工作记录移动到其他案卷"})"},
      {"record moved into an archived case", {{"id", c1_record}, {"caseId", "old"}, {"title", "t"}, {"body", ""}},
       R"(err {"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})"},
  };
  // outcome renders the reply as "ok ..." or "err ..." followed by the JSON, which the cases
  // compare as text.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome("work_record_save", {{"input", c.input}}), c.reply);
  }
  // None of the refused saves created or changed anything: the c1 list holds exactly the first
  // saved record, unchanged.
  EXPECT_EQ(ok("work_record_list", {{"caseId", "c1"}}).dump(), "[" + saved.dump() + "]");
}

// Each input breaks the field list itself: four or eight array items, a null status or visibility,
// a missing body, or a numeric eventId.
TEST_F(WorkRecordsTest, InputIsReadByItsFieldList) {
  for (const char* input : {R"(["","c1",null,"t"])", R"(["","c1",null,"t","b","internal","draft","x"])",
                            R"({"caseId":"c1","title":"t","body":"b","status":null})",
                            R"({"caseId":"c1","title":"t","body":"b","visibility":null})",
                            R"({"caseId":"c1","title":"t"})", R"({"caseId":"c1","title":"t","body":"b","eventId":1})"}) {
    SCOPED_TRACE(input);
    // A refusal at this stage is a plain string, not the {code, message} object that later checks
    // return.
    EXPECT_TRUE(err("work_record_save", {{"input", Json::parse(input)}}).is_string());
  }
}

TEST_F(WorkRecordsTest, EverySaveRaisesTheVersionAndConfirmationFollowsTheLastSave) {
  // Saved as draft, so the record starts with no confirmation time.
  Json first = save({{"caseId", "c1"}, {"eventId", "e1"}, {"title", "初稿"}, {"body", "b"}, {"status", "draft"}});
  EXPECT_EQ(first["confirmedAt"], nullptr);
  const std::string id = first["id"];
  struct Step {
    const char* at;
    const char* status;
    const char* reply;
  };
  // Every step saves again at a later clock: the version rises by one each time, createdAt stays,
  // and confirmedAt is set to the save time whenever status is confirmed, even when it already was
  // (step two), and cleared on draft. The empty eventId removes the link to e1.
  const Step steps[] = {
      {"2025-03-02T01:00:00Z", "confirmed",
       R"({"id":"ID","caseId":"c1","eventId":null,"title":"定稿","body":"b","visibility":"client","status":"confirmed","version":2,"createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-02T01:00:00.000Z","confirmedAt":"2025-03-02T01:00:00.000Z"})"},
      {"2025-03-03T01:00:00Z", "confirmed",
       R"({"id":"ID","caseId":"c1","eventId":null,"title":"定稿","body":"b","visibility":"client","status":"confirmed","version":3,"createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-03T01:00:00.000Z","confirmedAt":"2025-03-03T01:00:00.000Z"})"},
      {"2025-03-04T01:00:00Z", "draft",
       R"({"id":"ID","caseId":"c1","eventId":null,"title":"定稿","body":"b","visibility":"client","status":"draft","version":4,"createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-04T01:00:00.000Z","confirmedAt":null})"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.at);
    // The clock values carry no fraction, so the replies show them with .000Z.
    set_now(s.at);
    Json saved = save({{"id", id}, {"caseId", "c1"}, {"eventId", ""}, {"title", "定稿"}, {"body", "b"},
                       {"visibility", "client"}, {"status", s.status}});
    EXPECT_EQ(masked(saved), s.reply);
    EXPECT_EQ(saved["id"], id);
  }
}

// A is created first, B at a later time, then A is updated later still, so A2 must sort ahead of B
// by update time even though it was created earlier.
TEST_F(WorkRecordsTest, ListIsPerCaseNewestUpdateFirstAndNeedsNoCase) {
  const std::string a = save({{"caseId", "c1"}, {"title", "A"}, {"body", ""}})["id"];
  set_now("2025-03-02T00:00:00Z");
  save({{"caseId", "c1"}, {"title", "B"}, {"body", ""}, {"status", "draft"}});
  // A record in c2 that must not show up in c1's list.
  save({{"caseId", "c2"}, {"title", "other"}, {"body", ""}});
  set_now("2025-03-03T00:00:00Z");
  save({{"id", a}, {"caseId", "c1"}, {"title", "A2"}, {"body", ""}, {"visibility", "client"}});
  std::string titles;
  for (const Json& r : ok("work_record_list", {{"caseId", "c1"}})) titles += r["title"].get<std::string>() + " ";
  EXPECT_EQ(titles, "A2 B ");
  // An unknown case lists as empty instead of returning not_found.
  EXPECT_EQ(outcome("work_record_list", {{"caseId", "none"}}), "ok []");
  // Archiving c2 directly in the database shows that listing does not refuse archived cases.
  exec("UPDATE cases SET status = 'archived' WHERE id = 'c2'");
  EXPECT_EQ(ok("work_record_list", {{"caseId", "c2"}})[0]["title"], "other");
}

}  // namespace
}  // namespace keva
