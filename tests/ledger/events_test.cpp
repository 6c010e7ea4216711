/*
 * Tests the ledger's event commands (event_create, event_update, event_list) and the event
 * functions called directly (insert_event, get_event, get_event_case). EventTest makes one case
 * per test, and input() builds event_create arguments for it from defaults that a test overrides
 * key by key. EventListTest adds a second case and four seeded events. Replies are compared as
 * whole answer text or by members, and the query plans of the list SQL are checked for the
 * expected indexes.
 */
#include <gtest/gtest.h>

#include "ledger/events.h"
#include "ledger_fixture.h"

namespace keva {
namespace {

using testing::pluck;
using Strings = std::vector<std::string>;

class EventTest : public testing::LedgerTest {
 protected:
  // Each test starts with one active case, which is the default owner of every input().
  void SetUp() override { case_id_ = make_case({{"title", "t"}}); }
  // The event_create arguments for this case with `fields` replacing the defaults.
  Json input(const Json& fields, const std::string& case_id = "") {
    Json in = {{"caseId", case_id.empty() ? case_id_ : case_id},
               {"eventType", "phone"},
               {"title", "电话沟通"},
               {"occurredAt", "2025-01-31T08:00:00Z"}};
    in.update(fields);
    return {{"input", in}};
  }
  std::string case_id_;
};

// A time with an offset is stored as UTC: 10:00 at +08:00 is 02:00Z, and it is always written with
// milliseconds. Text members are trimmed, full-width space included, and status and source default
// to confirmed and manual. Recorded 600 s after it occurred, the event is not backfilled.
TEST_F(EventTest, CreateStoresTheOccurrenceInUtcAndRepliesTheRecord) {
  set_now("2025-03-01T02:10:00Z");  // 10:10 at UTC+08:00
  EXPECT_EQ(answer("event_create", input({{"occurredAt", " 2025-03-01T10:00:00+08:00 "},
                                          {"title", " 电话沟通 "},
                                          {"summary", " 要点 "},
                                          {"participants", "\u3000张三"}})),
            R"(ok {"id":"#1","caseId":"#2","eventType":"phone","title":"电话沟通","summary":"要点",)"
            R"("occurredAt":"2025-03-01T02:00:00.000Z","createdAt":"2025-03-01T02:10:00.000Z",)"
            R"("updatedAt":"2025-03-01T02:10:00.000Z","participants":"张三","status":"confirmed","source":"manual",)"
            R"("backfilled":false,"materials":[]})");
  struct Row {
    Json fields;
    const char* source;
  };
  // A null or empty source falls back to manual. The time parser takes a lower-case t and z and a
  // space in place of T, and it drops digits past the millisecond, so .0009 becomes .000.
  const Row rows[] = {{{{"occurredAt", "2025-03-01T02:00:00Z"}, {"source", nullptr}}, "manual"},
                      {{{"occurredAt", "2025-03-01t02:00:00.0009z"}, {"source", ""}}, "manual"},
                      {{{"occurredAt", "2025-03-01 10:00:00+08:00"}, {"source", "imported"}}, "imported"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fields.dump());
    Json event = ok("event_create", input(row.fields));
    EXPECT_EQ(event["occurredAt"], "2025-03-01T02:00:00.000Z");
    EXPECT_EQ(event["backfilled"], false);
    EXPECT_EQ(event["source"], row.source);
  }
}

// Each row breaks two checks, so the reply shows which one runs first. The case must exist (its id
// is not trimmed) and must not be archived. The type must be allowed, with letter case counting.
// The title must not be blank and the time must parse (a bare date does not). The time may be no
// more than 300 s ahead of the clock, and only then is source checked, also exactly. The clock is
// still 08:30:00, so 08:35:01 is 301 s ahead.
TEST_F(EventTest, CreateChecksInOrderAndWritesNothing) {
  const std::string archived = make_case({{"title", "archived"}});
  ok("case_archive", {{"caseId", archived}});
  struct Row {
    Json args;
    std::string answer;
  };
  const Row rows[] = {
      {input({{"caseId", "nope"}, {"eventType", "x"}}), R"(err {"code":"not_found","message":"案件不存在：nope"})"},
      {input({{"caseId", case_id_ + " "}}), R"(err {"code":"not_found","message":"案件不存在：#1 "})"},
      {input({{"eventType", "x"}}, archived),
       R"(err {"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})"},
      {input({{"eventType", "Phone"}, {"title", ""}}),
       R"(err {"code":"validation","message":"事项类型不在允许范围内：Phone"})"},
      {input({{"title", " \u3000"}, {"occurredAt", "x"}}), R"(err {"code":"validation","message":"一句话记录不能为空"})"},
      {input({{"occurredAt", " 2025-01-31 "}, {"source", "x"}}),
       R"(err {"code":"validation","message":"时间格式不正确： 2025-01-31 "})"},
      {input({{"occurredAt", "2025-01-31T08:35:01Z"}, {"source", "x"}}),
       R"(err {"code":"validation","message":"实际发生时间不能晚于当前时间"})"},
      {input({{"source", " manual"}}), R"(err {"code":"validation","message":"事件来源不在允许范围内： manual"})"},
      {input({{"source", "Manual"}}), R"(err {"code":"validation","message":"事件来源不在允许范围内：Manual"})"},
      {{{"input", Json::object()}}, R"(err "invalid args `input` for command `event_create`: missing field `caseId`")"},
      {{{"input", {{"caseId", "c"}, {"eventType", "phone"}, {"title", "t"}}}},
       R"(err "invalid args `input` for command `event_create`: missing field `occurredAt`")"},
      {{{"input", Json::array({case_id_, "phone", "t", ""})}},
       R"(err "invalid args `input` for command `event_create`: invalid length 4, expected struct EventInput with 7 elements")"},
      {input({{"summary", nullptr}}),
       R"(err "invalid args `input` for command `event_create`: invalid type: null, expected a string for field `summary`")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.dump());
    EXPECT_EQ(answer("event_create", row.args), row.answer);
  }
  // No refused create leaves an event in either case.
  EXPECT_EQ(ok("event_list", {{"filter", Json::object()}}), Json::array());
}

TEST_F(EventTest, BackfillRuleAtItsEdges) {
  struct Row {
    const char* now;
    const char* occurred;
    const char* result;  // "true", "false" or the refusal
  };
  // Taken together, the rows show that an event is backfilled when it is recorded more than 900 s
  // after it occurred or on another calendar day at UTC+08:00. It is refused when it lies more
  // than 300 s ahead of the clock. In the 0.0009 row, 04:00:00.000 minus 03:45:00.000 is exactly
  // 900 s, so the digits below the millisecond cannot tip it over.
  const Row rows[] = {
      // 900 s late is still on time; a millisecond more is not.
      {"2025-01-31T04:00:00Z", "2025-01-31T03:45:00Z", "false"},
      {"2025-01-31T04:00:00.001Z", "2025-01-31T03:45:00Z", "true"},
      // Both times count as their stored milliseconds.
      {"2025-01-31T04:00:00.0009Z", "2025-01-31T03:45:00.0001Z", "false"},
      // Five minutes late across midnight at UTC+08:00; just before midnight on the same day.
      {"2025-01-31T16:03:00Z", "2025-01-31T15:58:00Z", "true"},
      {"2025-01-31T15:59:59.999Z", "2025-01-31T15:50:00Z", "false"},
      // The future: on time on the same day, late across midnight, refused beyond 300 s.
      {"2025-01-31T04:00:00Z", "2025-01-31T04:02:00Z", "false"},
      {"2025-01-31T15:59:00Z", "2025-02-01T00:01:00+08:00", "true"},
      {"2025-01-31T04:00:00Z", "2025-01-31T04:05:00Z", "false"},
      {"2025-01-31T04:00:00Z", "2025-01-31T04:05:00.001Z", "实际发生时间不能晚于当前时间"},
      {"2025-01-31T04:00:00Z", "2025-01-31T04:05:01Z", "实际发生时间不能晚于当前时间"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.now) + " / " + row.occurred);
    set_now(row.now);
    testing::Answer a = call("event_create", input({{"occurredAt", row.occurred}}));
    // value() gives the reply on success and the error object on refusal, so one column holds
    // either the flag or the message.
    const Json reply = a.value();
    EXPECT_EQ(a.ok ? reply["backfilled"].dump() : reply["message"].get<std::string>(), row.result);
  }
}

// The flag is judged against createdAt, not against the time of the update. The event is created
// at 02:00Z for 01:50Z (600 s, on time). Moved to 01:40Z at 02:00:01, it is 1200 s from createdAt,
// so it is backfilled. Moved back to 01:50Z at 05:00, it is on time again, though the update
// itself comes over three hours later. The source given on update is ignored and the stored
// ai_confirmed stays; the reply also carries the linked material.
TEST_F(EventTest, UpdateRecomputesTheFlagAgainstTheFirstRecording) {
  set_now("2025-03-01T02:00:00Z");  // 10:00 at UTC+08:00
  const std::string id = make_event(case_id_, "会见", "2025-03-01T09:50:00+08:00", {{"source", "ai_confirmed"}});
  Db db = this->db();
  ASSERT_TRUE(db.exec("INSERT INTO materials (id, case_id, event_id, original_name, stored_path, size_bytes, sha256, "
                      "archived_at) VALUES ('m1', '" + case_id_ + "', '" + id + "', 'a.pdf', 'p1', 1, 'h', 't')")
                  .ok());
  set_now("2025-03-01T02:00:01Z");
  EXPECT_EQ(answer("event_update", {{"eventId", id},
                                    {"input",
                                     {{"caseId", case_id_},
                                      {"eventType", "meeting"},
                                      {"title", " 会见当事人 "},
                                      {"occurredAt", "2025-03-01T09:40:00+08:00"},
                                      {"source", "bogus"}}}}),
            R"(ok {"id":"#1","caseId":"#2","eventType":"meeting","title":"会见当事人","summary":"",)"
            R"("occurredAt":"2025-03-01T01:40:00.000Z","createdAt":"2025-03-01T02:00:00.000Z",)"
            R"("updatedAt":"2025-03-01T02:00:01.000Z","participants":"","status":"confirmed","source":"ai_confirmed",)"
            R"("backfilled":true,"materials":[{"id":"m1","originalName":"a.pdf","status":"archived"}]})");
  set_now("2025-03-01T05:00:00Z");
  Json back = ok("event_update", {{"eventId", id}, {"input", input({{"occurredAt", "2025-03-01T01:50:00Z"}})["input"]}});
  EXPECT_EQ(back["backfilled"], false);
}

// Update checks that the event exists, then that caseId is exactly its stored case, where an added
// space counts as another case. Then come type, title, time format and the 300 s future limit,
// each winning over the later ones in its row. An archived case refuses updates with the same
// message as new events, and the final list shows nothing was changed.
TEST_F(EventTest, UpdateChecksInOrderAndNeverMovesAnEvent) {
  const std::string other = make_case({{"title", "other"}});
  const std::string id = make_event(case_id_, "电话沟通", "2025-01-31T08:00:00Z");
  const Json stored = ok("event_list", {{"filter", Json::object()}});
  struct Row {
    std::string event_id;
    Json input;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"nope", input({{"eventType", "x"}}, other)["input"],
       R"(err {"code":"not_found","message":"办案事件不存在：nope"})"},
      {id, input({{"eventType", "x"}}, other)["input"],
       R"(err {"code":"validation","message":"不能把办案事件移动到其他案卷"})"},
      {id, input({{"caseId", case_id_ + " "}})["input"],
       R"(err {"code":"validation","message":"不能把办案事件移动到其他案卷"})"},
      {id, input({{"eventType", "Phone"}, {"title", ""}})["input"],
       R"(err {"code":"validation","message":"事项类型不在允许范围内：Phone"})"},
      {id, input({{"title", " "}, {"occurredAt", "x"}})["input"],
       R"(err {"code":"validation","message":"一句话记录不能为空"})"},
      {id, input({{"occurredAt", "昨天"}})["input"], R"(err {"code":"validation","message":"时间格式不正确：昨天"})"},
      {id, input({{"occurredAt", "2025-01-31T08:35:01Z"}})["input"],
       R"(err {"code":"validation","message":"实际发生时间不能晚于当前时间"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.input.dump());
    EXPECT_EQ(answer("event_update", {{"eventId", row.event_id}, {"input", row.input}}), row.answer);
  }
  ok("case_archive", {{"caseId", case_id_}});
  EXPECT_EQ(answer("event_update", {{"eventId", id}, {"input", input(Json::object())["input"]}}),
            R"(err {"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})");
  EXPECT_EQ(ok("event_list", {{"filter", Json::object()}}), stored);
}

// Four events across two cases, each recorded a second after the one before; 会见 and 庭审 share an
// occurrence time.
class EventListTest : public EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    other_ = make_case({{"title", "other"}});
    struct Seed {
      std::string case_id;
      const char* type;
      const char* title;
      const char* occurred;
      Json extra;
    };
    const Seed seeds[] = {
        {case_id_, "phone", "电话 50元", "2025-01-01T00:00:00.000Z", Json::object()},
        {case_id_, "meeting", "会见", "2025-01-02T00:00:00.000Z", {{"summary", "ABC 资料"}}},
        {case_id_, "document", "AxB 文书", "2025-01-03T00:00:00.000Z", {{"participants", "王五"}}},
        {other_, "hearing", "庭审", "2025-01-02T00:00:00.000Z", Json::object()},
    };
    for (const Seed& s : seeds) {
      now_ = add_seconds(now_, 1);
      Json extra = s.extra;
      extra["eventType"] = s.type;
      make_event(s.case_id, s.title, s.occurred, extra);
    }
  }
  Strings titles(const Json& filter) { return pluck(ok("event_list", {{"filter", filter}}), "title"); }
  std::string other_;
};

// Events are ordered by occurrence, newest first; at the shared time the later-recorded 庭审 comes
// before 会见. Empty, null and missing members filter nothing, while caseId is compared untrimmed
// and event types are compared with letter case.
TEST_F(EventListTest, FiltersAndOrder) {
  const Strings all = {"AxB 文书", "庭审", "会见", "电话 50元"};
  struct Row {
    Json filter;
    Strings titles;
  };
  // A type made of spaces matches nothing rather than being dropped. from and to include their
  // bounds but are not converted to UTC: 08:00+08:00 is the same instant as the two events of 2
  // January, yet neither comes back. In event search % and _ act as wildcards (50% finds 50元, A_B
  // finds AxB), unlike case search. The query is trimmed, covers summary and participants, and
  // ignores Latin letter case. The positional form is [caseId, eventTypes, from, to, query].
  const Row rows[] = {
      {Json::object(), all},
      {Json::array(), all},
      {{{"caseId", nullptr}, {"from", nullptr}, {"to", nullptr}}, all},
      {{{"caseId", ""}, {"from", ""}, {"to", ""}, {"eventTypes", Json::array()}}, all},
      {{{"caseId", other_}}, {"庭审"}},
      {{{"caseId", case_id_ + " "}}, {}},
      {{{"eventTypes", {"phone", "phone", "", "meeting"}}}, {"会见", "电话 50元"}},
      {{{"eventTypes", {"Phone"}}}, {}},
      {{{"eventTypes", {" "}}}, {}},
      {{{"from", "2025-01-02T00:00:00.000Z"}}, {"AxB 文书", "庭审", "会见"}},
      {{{"to", "2025-01-01T00:00:00.000Z"}}, {"电话 50元"}},
      {{{"from", "2025-01-02T08:00:00+08:00"}, {"to", "2025-01-02T23:59:59.999Z"}}, {}},
      {{{"query", "  "}}, all},
      {{{"query", "50%"}}, {"电话 50元"}},
      {{{"query", "A_B"}}, {"AxB 文书"}},
      {{{"query", "abc"}}, {"会见"}},
      {{{"query", " 王五 "}}, {"AxB 文书"}},
      {Json::array({case_id_, {"meeting", "hearing"}, nullptr, nullptr, ""}), {"会见"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.filter.dump());
    EXPECT_EQ(titles(row.filter), row.titles);
  }
  // Unlike caseId, from and to, these two members refuse null.
  for (const char* key : {"eventTypes", "query"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(call("event_list", {{"filter", {{key, nullptr}}}}).ok);
  }
}

// An event's materials are listed by archived_at, earliest first, whatever their status. With the
// case filter the order is AxB, 会见, 电话, so index 1 is 会见 and index 0 has no materials.
TEST_F(EventListTest, EachEventCarriesItsMaterialsEarliestFirst) {
  const std::string id = ok("event_list", {{"filter", {{"query", "会见"}}}})[0]["id"];
  Db db = this->db();
  Stmt stmt = Stmt::prepare(db, "INSERT INTO materials (id, case_id, event_id, original_name, stored_path, "
                                "size_bytes, sha256, status, archived_at) VALUES (?1, ?2, ?3, ?4, ?1, 1, 'h', ?5, ?6)")
                  .value();
  const std::array<std::array<const char*, 4>, 2> materials = {
      {{"m1", "late.pdf", "archived", "2025-01-31T02:00:00.000Z"}, {"m2", "early.jpg", "missing", "2025-01-31T01:00:00.000Z"}}};
  for (const auto& [mid, name, status, at] : materials) {
    stmt.reset();
    ASSERT_TRUE(stmt.bind(1, mid).bind(2, case_id_).bind(3, id).bind(4, name).bind(5, status).bind(6, at).run().ok());
  }
  const char* expected =
      R"([{"id":"m2","originalName":"early.jpg","status":"missing"},{"id":"m1","originalName":"late.pdf","status":"archived"}])";
  Json list = ok("event_list", {{"filter", {{"caseId", case_id_}}}});
  EXPECT_EQ(list[1]["materials"].dump(), expected);
  EXPECT_EQ(list[0]["materials"], Json::array());
}

// With a case filter the plan must use the case/time index and sort nothing in a temporary tree;
// without one it uses the time index.
TEST_F(EventListTest, ACaseListsThroughItsCaseIndex) {
  Db db = this->db();
  EventFilter by_case;
  by_case.case_id = "c";
  by_case.event_types = {"phone"};
  by_case.query = "x";
  by_case.from = "2025";
  const std::string plan = testing::query_plan(db, event_list_sql(by_case));
  EXPECT_NE(plan.find("idx_events_case_time"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  EXPECT_NE(testing::query_plan(db, event_list_sql(EventFilter{})).find("idx_events_time"), std::string::npos);
}

// ANALYZE records statistics over fifty materials that all lack an event; the materials query must
// still go through idx_materials_event.
TEST_F(EventListTest, MaterialsAreReadThroughTheEventIndexWhateverTheStatistics) {
  Db db = this->db();
  Stmt stmt = Stmt::prepare(db, "INSERT INTO materials (id, case_id, original_name, stored_path, size_bytes, sha256, "
                                "archived_at) VALUES (?1, ?2, 'f', ?1, 1, 'h', 't')")
                  .value();
  for (int i = 0; i < 50; ++i) {  // materials archived without an event, as most are
    stmt.reset();
    ASSERT_TRUE(stmt.bind(1, "m" + std::to_string(i)).bind(2, case_id_).run().ok());
  }
  ASSERT_TRUE(db.exec("ANALYZE").ok());
  const std::string plan = testing::query_plan(db, kEventMaterialsSql);
  EXPECT_NE(plan.find("USING INDEX idx_materials_event"), std::string::npos) << plan;
}

class EventOperationTest : public EventTest {};

// insert_event writes inside the transaction its caller opened: after a rollback the event is
// gone, and after a commit it is stored. The two timestamps passed are 1200 s apart, more than 900
// s, so the stored event is backfilled.
TEST_F(EventOperationTest, InsertEventBelongsToTheCallersTransaction) {
  Db db = this->db();
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    std::string id;
    {
      Transaction tx = Transaction::begin(db).value();
      id = insert_event(db, case_id_, "material", "收到材料", "", "2025-01-31T08:00:00.000Z", "", "material_archive",
                        "2025-01-31T08:20:00.000Z")
               .value();
      if (commit) ASSERT_TRUE(tx.commit().ok());
    }  // left uncommitted, the transaction rolls back here
    Result<CaseEvent> stored = get_event(db, id);
    EXPECT_EQ(stored.ok(), commit);
    if (commit) EXPECT_TRUE(stored->backfilled);
  }
}

// get_event_case returns the event's case. An id with a trailing space is not found, and the error
// carries the event label and the id as given.
TEST_F(EventOperationTest, GetEventCaseFindsTheOwningCase) {
  const std::string id = make_event(case_id_, "电话", "2025-01-31T08:00:00Z");
  Db db = this->db();
  EXPECT_EQ(get_event_case(db, id)->id, case_id_);
  EXPECT_EQ(get_event_case(db, id + " ").error(), AppError::not_found("办案事件", id + " "));
}

}  // namespace
}  // namespace keva
