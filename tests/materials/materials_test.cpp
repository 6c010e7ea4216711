/*
 * Tests material_list against four rows inserted by SQL across cases c1, c2 and the archived case
 * ca. It covers the record's keys and values, each filter key, the positional array form, refusals
 * of bad filter values, use of the case index, and failure on an unreadable row. Fixed timestamps,
 * statuses and null columns let each expected id order be written as a literal string.
 */
#include <gtest/gtest.h>

#include "material_fixture.h"
#include "materials/materials.h"

namespace keva {
namespace {

class MaterialListTest : public testing::MaterialWorkspace {
 protected:
  // m1 is the only row with an event and a note. m2 is missing and has a NULL last_checked_at. m4
  // belongs to an archived case and has the earliest archived_at.
  MaterialListTest() {
    exec(R"sql(
      INSERT INTO case_events (id, case_id, event_type, title, occurred_at, created_at, updated_at)
        VALUES ('e1', 'c1', 'material', '收到证据', 't', 't', 't');
      INSERT INTO materials (id, case_id, event_id, original_name, stored_path, media_type, media_kind, category,
        source, size_bytes, sha256, note, status, archived_at, last_checked_at) VALUES
        ('m1', 'c1', 'e1', '合同.pdf', 'attachments/c1/m1-合同.pdf', 'application/pdf', 'pdf', '证据材料', 'file', 10,
         'aa', '原件扫描', 'archived', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z'),
        ('m2', 'c1', NULL, 'a-x-b.txt', 'attachments/c1/m2-a-x-b.txt', 'text/plain', 'text', '其他', 'file', 3,
         'bb', '', 'missing', '2025-02-01T00:00:00.000Z', NULL),
        ('m3', 'c2', NULL, 'photo.png', 'attachments/c2/m3-photo.png', 'image/png', 'image', '其他', 'image', 4,
         'cc', '', 'archived', '2025-03-01T00:00:00.000Z', '2025-03-01T00:00:00.000Z'),
        ('m4', 'ca', NULL, 'old.doc', 'attachments/ca/m4-old.doc', 'application/msword', 'document', '其他', 'file', 5,
         'dd', '', 'archived', '2024-12-31T23:59:59.999Z', '2024-12-31T23:59:59.999Z');
    )sql");
  }
  // The ids that `filter` lists, in reply order.
  std::string ids(const Json& filter) {
    // Each id is followed by one space, so an empty result is the empty string.
    std::string out;
    for (const Json& m : ok("material_list", {{"filter", filter}})) out += m["id"].get<std::string>() + " ";
    return out;
  }
};

TEST_F(MaterialListTest, RecordKeysValuesAndPaths) {
  const std::string r = root().string();
  // The record adds absolutePath, built from the workspace root and storedPath, plus caseTitle and
  // eventTitle taken from the case and its event.
  EXPECT_EQ(ok("material_list", {{"filter", {{"caseId", "c1"}, {"query", "合同"}}}}).dump(),
            R"([{"id":"m1","caseId":"c1","eventId":"e1","originalName":"合同.pdf","storedPath":"attachments/c1/m1-合同.pdf","absolutePath":")" +
                r +
                R"(/attachments/c1/m1-合同.pdf","mediaType":"application/pdf","mediaKind":"pdf","category":"证据材料","source":"file","sizeBytes":10,"sha256":"aa","note":"原件扫描","status":"archived","archivedAt":"2025-01-01T00:00:00.000Z","lastCheckedAt":"2025-01-01T00:00:00.000Z","caseTitle":"张三诉李四","eventTitle":"收到证据"}])");
  Json m2 = ok("material_list", {{"filter", {{"query", "a-x"}}}})[0];
  EXPECT_TRUE(m2["eventId"].is_null() && m2["eventTitle"].is_null() && m2["lastCheckedAt"].is_null()) << m2;
}

TEST_F(MaterialListTest, Filters) {
  struct Case {
    const char* name;
    Json filter;
    const char* ids;
  };
  // Order is by archived_at, newest first, which gives m3, m2, m1, m4, with missing rows and rows
  // of archived cases included.
  const Case cases[] = {
      {"everything, newest first, missing and archived cases included", Json::object(), "m3 m2 m1 m4 "},
      {"empty array", Json::array(), "m3 m2 m1 m4 "},
      {"array with the case only", Json::array({"c1"}), "m2 m1 "},
      {"array order is caseId, query", Json::array({"", "合同"}), "m3 m1 "},
      {"empty case id", {{"caseId", ""}}, "m3 m2 m1 m4 "},
      {"null case id", {{"caseId", nullptr}}, "m3 m2 m1 m4 "},
      {"case id is not trimmed", {{"caseId", " c1"}}, ""},
      {"query trimmed, case title searched too", {{"query", " 合同\u3000"}}, "m3 m1 "},
      {"blank query searches nothing", {{"query", "   "}}, "m3 m2 m1 m4 "},
      {"query matches the note", {{"query", "扫描"}}, "m1 "},
      {"query matches the case title", {{"query", "王五"}}, "m3 "},
      {"query does not match the category", {{"query", "证据"}}, ""},
      {"percent is a wildcard", {{"query", "a%b"}}, "m2 "},
      {"underscore is a wildcard", {{"query", "a_x"}}, "m2 "},
      {"ASCII case folds", {{"query", "PHOTO"}}, "m3 "},
      {"category trimmed and exact", {{"category", " 证据材料 "}}, "m1 "},
      {"from inclusive", {{"from", "2025-01-01T00:00:00.000Z"}}, "m3 m2 m1 "},
      {"to inclusive", {{"to", "2025-02-01T00:00:00.000Z"}}, "m2 m1 m4 "},
      {"empty bounds are no bounds", {{"from", ""}, {"to", ""}}, "m3 m2 m1 m4 "},
      {"all together", {{"caseId", "c1"}, {"category", "其他"}, {"from", "2025-01-15T00:00:00.000Z"}}, "m2 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(c.filter), c.ids);
  }
}

TEST_F(MaterialListTest, RefusesNullTextsAndLongArrays) {
  // A null query or category, a six-element array and a numeric caseId are each refused, while a
  // null caseId above is accepted.
  for (const Json& filter : {Json({{"query", nullptr}}), Json({{"category", nullptr}}),
                             Json::array({"", "", "", "", "", ""}), Json({{"caseId", 5}})}) {
    SCOPED_TRACE(filter.dump());
    EXPECT_TRUE(err("material_list", {{"filter", filter}}).is_string());
  }
}

TEST_F(MaterialListTest, AGivenCaseUsesTheCaseIndex) {
  Db db = *open_workspace_db(root());
  MaterialFilter filter;
  filter.case_id = "c1";
  filter.query = "合同";
  // material_list_statement exposes the generated SQL so EXPLAIN QUERY PLAN can inspect it. Column
  // 3 of each plan row is SQLite's detail text.
  Stmt plan = *Stmt::prepare(db, "EXPLAIN QUERY PLAN " + material_list_statement(filter));
  std::string details;
  while (*plan.step()) details += plan.text(3) + "\n";
  EXPECT_NE(details.find("idx_materials_case_time"), std::string::npos) << details;
}

TEST_F(MaterialListTest, AnUnreadableRowFailsTheWholeList) {
  // Text in size_bytes makes m4 unreadable, and the whole unfiltered list fails with db. A filter
  // that excludes m4 still succeeds.
  exec("UPDATE materials SET size_bytes = 'ten' WHERE id = 'm4'");
  Json e = err("material_list", {{"filter", Json::object()}});
  EXPECT_EQ(e["code"], "db");
  EXPECT_EQ(e["message"], "数据库操作失败：column size_bytes holds a value of the wrong type");
  EXPECT_EQ(ok("material_list", {{"filter", {{"caseId", "c2"}}}}).size(), 1u);
}

}  // namespace
}  // namespace keva
