/*
 * Tests how material_archive ties archived files to case events, either by naming an existing
 * event of the same case or by describing a new event that is created together with the material
 * rows. The fixture adds one phone event to c1 and one to c2, and helpers read an event row back
 * column by column and count all events. New-event times are trimmed, stored in UTC with
 * milliseconds, and marked backfilled when more than 900 s before the archive time. Times more
 * than 300 s ahead are refused, and every refusal leaves no copied file, no material row and no
 * extra event.
 */
#include <gtest/gtest.h>

#include "material_fixture.h"
#include "util/time.h"

namespace keva {
namespace {

class ArchiveEventTest : public testing::MaterialWorkspace {
 protected:
  ArchiveEventTest() {
    exec("INSERT INTO case_events (id, case_id, event_type, title, occurred_at, created_at, updated_at) VALUES "
         "('e1', 'c1', 'phone', '电话沟通', 't', 't', 't'), ('e2', 'c2', 'phone', '他案电话', 't', 't', 't')");
  }
  // Returns null when the id has no row; otherwise the first ten columns as text followed by
  // backfilled as an integer, in the order of the SELECT.
  Json event_row(const std::string& id) {
    // Opens its own connection to the workspace database on each call.
    Db db = *open_workspace_db(root());
    Stmt s = *Stmt::prepare(db, "SELECT case_id, event_type, title, summary, occurred_at, created_at, updated_at, "
                                "participants, status, source, backfilled FROM case_events WHERE id = ?1");
    s.bind(1, id);
    if (!*s.step()) return nullptr;
    Json row = Json::array();
    for (int i = 0; i < 10; ++i) row.push_back(s.text(i));
    row.push_back(s.int64(10));
    return row;
  }
  // The two seeded events make the baseline of 2 that refusals must leave unchanged.
  int64_t event_rows() {
    Db db = *open_workspace_db(root());
    return *db.query_int("SELECT COUNT(*) FROM case_events");
  }
};

// Every material in the batch carries the existing event's id and title.
TEST_F(ArchiveEventTest, LinksAnExistingEventOfTheCase) {
  Json list = archive({{"caseId", "c1"}, {"eventId", "e1"}, {"paths", {file("a.pdf"), file("b.pdf")}}});
  for (const Json& m : list) {
    EXPECT_EQ(m["eventId"], "e1");
    EXPECT_EQ(m["eventTitle"], "电话沟通");
  }
}

TEST_F(ArchiveEventTest, CreatesTheNewEventWithTheRowsAtTheArchiveTime) {
  // Fixes the current time, so each occurredAt below is judged against this one archive time.
  ScopedClock clock([] { return *parse_timestamp("2025-03-01T02:00:00.000Z"); });
  struct Case {
    const char* occurred_at;
    const char* stored;
    int64_t backfilled;
  };
  const Case cases[] = {
      {"2025-03-01T09:45:00+08:00", "2025-03-01T01:45:00.000Z", 0},      // 900 s before: on time
      {" 2025-03-01T01:44:59.999Z", "2025-03-01T01:44:59.999Z", 1},      // 900.001 s before
      {"2025-03-01T10:05:00+08:00", "2025-03-01T02:05:00.000Z", 0},      // 300 s ahead, same day
      {"2025-02-28T23:59:00+08:00", "2025-02-28T15:59:00.000Z", 1},      // another day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.occurred_at);
    Json list = archive({{"caseId", "c1"},
                         {"newEvent",
                          {{"title", " 收到对方证据 "}, {"summary", " 快递 "}, {"occurredAt", c.occurred_at},
                           {"participants", "\u3000张三 "}}},
                         {"paths", {file("a.pdf"), file("b.pdf")}}});
    // Both files in the batch share the single event created for them.
    ASSERT_EQ(list.size(), 2u);
    const std::string event_id = list[0]["eventId"];
    EXPECT_EQ(list[1]["eventId"], event_id);
    EXPECT_EQ(list[0]["eventTitle"], "收到对方证据");
    const std::string at = list[0]["archivedAt"];
    EXPECT_EQ(at, "2025-03-01T02:00:00.000Z");
    // Title, summary and participants are trimmed, including the ideographic space; the event is
    // typed as material, confirmed, sourced from the archive, and stamped with the archive time
    // for both created and updated.
    EXPECT_EQ(event_row(event_id).dump(), Json::array({"c1", "material", "收到对方证据", "快递", c.stored, at, at,
                                                       "张三", "confirmed", "material_archive", c.backfilled})
                                              .dump());
  }
}

// Refusals come from the event checks, checked after the three effects an archive would have.
TEST_F(ArchiveEventTest, RefusalsLeaveNoFileNoEventAndNoRow) {
  ScopedClock clock([] { return *parse_timestamp("2025-03-01T02:00:00.000Z"); });
  struct Case {
    const char* name;
    Json input;
    const char* error;
  };
  // Builds an input around a new event; the empty paths are replaced in the loop.
  auto with_event = [](Json event) {
    return Json({{"caseId", "c1"}, {"newEvent", event}, {"paths", Json::array()}});
  };
  // The last case is 301 s ahead, one second past the 300 s that the previous test accepts.
  std::vector<Case> cases = {
      {"unknown event", {{"caseId", "c1"}, {"eventId", "nope"}},
       R"({"code":"not_found","message":"办案事件不存在：nope"})"},
      {"event of another case", {{"caseId", "c1"}, {"eventId", "e2"}},
       R"({"code":"validation","message":"关联事件不属于当前案卷"})"},
      {"event and new event", {{"caseId", "c1"}, {"eventId", "e1"}, {"newEvent", {{"title", "x"}, {"occurredAt", "2025-03-01T02:00:00Z"}}}},
       R"({"code":"validation","message":"不能同时关联既有事件和新建事件"})"},
      {"blank title", with_event({{"title", " \u3000"}, {"occurredAt", "2025-03-01T02:00:00Z"}}),
       R"({"code":"validation","message":"材料收发事项不能为空"})"},
      {"bad time", with_event({{"title", "收到"}, {"occurredAt", "2025-03-01 25:00"}}),
       R"({"code":"validation","message":"时间格式不正确：2025-03-01 25:00"})"},
      {"301 s ahead", with_event({{"title", "收到"}, {"occurredAt", "2025-03-01T02:05:01Z"}}),
       R"({"code":"validation","message":"实际发生时间不能晚于当前时间"})"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Real files are supplied so that only the event part of the input can cause the refusal.
    c.input["paths"] = {file("a.pdf"), file("b.pdf")};
    EXPECT_EQ(err("material_archive", {{"input", c.input}}).dump(), c.error);
    EXPECT_EQ(workspace_files(), std::vector<std::string>());
    EXPECT_EQ(material_rows(), 0);
    // Still only the two seeded events: a refused archive creates no event.
    EXPECT_EQ(event_rows(), 2);
  }
}

}  // namespace
}  // namespace keva
