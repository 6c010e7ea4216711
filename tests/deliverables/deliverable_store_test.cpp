/*
 * Tests the deliverable store through its commands on the fixture database: report_save trims,
 * validates and versions records, report_get and report_list read them back, and options and
 * source references are kept as compact JSON with sorted keys. The fixture gives every test a
 * fixed clock and one case. input() builds a valid save request that each test patches, and
 * call_text sends raw request text through the parser, so that repeated keys reach the dispatcher.
 * Validation errors are checked in the order the store applies them, and stored JSON changed
 * directly in the database is read back leniently.
 */
#include <gtest/gtest.h>

#include "call_payload.h"
#include "deliverables/deliverable_store.h"
#include "report_fixture.h"

namespace keva {
namespace {

using testing::mask_ids;

class DeliverableStoreTest : public testing::ReportTest {
 protected:
  // Every test starts at kNow with one case, whose id input() fills in by default.
  DeliverableStoreTest() {
    set_now(kNow);
    case_id_ = make_case({{"title", "张三诉李四"}});
  }
  // Json::update overwrites top-level keys with the patch's, so {"kind":"client_report"} changes
  // only the kind; a null in the patch sets the key to null and does not remove it.
  Json input(const Json& patch = Json::object()) {
    Json in = {{"caseId", case_id_}, {"kind", "work_log"}, {"title", "标题"}, {"periodStart", kFrom},
               {"periodEnd", kTo},   {"body", "正文"}};
    in.update(patch);
    return in;
  }
  // Sends the arguments as the page's text, so that keys given twice reach the reader.
  testing::Answer call_text(const std::string& name, const std::string& args) {
    // A parse failure is reported but the call still goes ahead with whatever value the parser
    // produced.
    ParsedPayload parsed = parse_payload(args);
    EXPECT_TRUE(parsed.ok) << args;
    auto promise = std::make_shared<std::promise<testing::Answer>>();
    // The promise is shared so that the callback holds its own reference to it, whenever the
    // dispatcher runs it.
    Call c{name, parsed.value, false, [promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); }};
    // Carries the parser's list of repeated keys onto the call; the duplicate-field check in
    // InputIsReadStrictly depends on it.
    c.repeated_keys = parsed.repeated_keys;
    EXPECT_TRUE(dispatch_command(services_, std::move(c)));
    // Blocks until the callback has delivered the answer.
    return promise->get_future().get();
  }
};

TEST_F(DeliverableStoreTest, SavedRecordAndVersionsPerCaseAndKind) {
  // Title, body and format are trimmed, with U+3000 counting as white space in the title, but
  // periodStart keeps its leading space in the stored record.
  Json first = ok("report_save", {{"input", input({{"title", "  办案日志 · 张三诉李四\u3000"},
                                                   {"body", "\n\n  # 办案日志\n\n正文\n  \n"},
                                                   {"format", " docx "},
                                                   {"periodStart", " 2025-03-01T00:00:00+08:00"}})}});
  // Ids are masked, so only the order in which they appear is compared; the body keeps its inner
  // blank line but loses the surrounding blank lines and spaces.
  EXPECT_EQ(mask_ids(first.dump()),
            R"({"id":"#1","caseId":"#2","caseTitle":"张三诉李四","kind":"work_log","title":"办案日志 · 张三诉李四",)"
            R"("periodStart":" 2025-03-01T00:00:00+08:00","periodEnd":"2025-03-31T15:59:59.999Z","body":"# 办案日志\n\n正文",)"
            R"("format":"docx","options":null,"sourceRefs":null,"version":1,"createdAt":"2025-03-20T02:00:00.000Z",)"
            R"("updatedAt":"2025-03-20T02:00:00.000Z","exportedAt":null,"exportPath":null})");
  // A blank format falls back to markdown. This is the second save of work_log for the case, so it
  // becomes version 2.
  EXPECT_EQ(ok("report_save", {{"input", input({{"format", "  "}})}})["format"], "markdown");
  // Versions count saves per case and kind: this third work_log save is 3, while the first
  // client_report save below starts again at 1.
  EXPECT_EQ(ok("report_save", {{"input", input()}})["version"], 3);
  EXPECT_EQ(ok("report_save", {{"input", input({{"kind", "client_report"}})}})["version"], 1);
  // A start after its end is stored as sent.
  EXPECT_EQ(ok("report_save", {{"input", input({{"periodStart", kTo}, {"periodEnd", kFrom}})}})["version"], 4);

  // Archiving the case does not stop saves, and the count goes on at 5.
  ok("case_archive", {{"caseId", case_id_}});
  EXPECT_EQ(ok("report_save", {{"input", input()}})["version"], 5);
  ok("case_update", {{"caseId", case_id_}, {"input", {{"title", "张三诉李四（改）"}}}});
  // caseTitle is read from the case when the record is fetched, so a renamed case shows its new
  // title on an older record.
  EXPECT_EQ(ok("report_get", {{"deliverableId", first["id"]}})["caseTitle"], "张三诉李四（改）");
}

TEST_F(DeliverableStoreTest, OptionsAndSourcesAreStoredSortedAndCompact) {
  Json saved = ok("report_save",
                  {{"input", input({{"options", Json::parse(R"({"stage":"","includeInternal":false,"excluded":{"contactCount":2,"attachmentCount":0}})")},
                                    {"sourceRefs", Json::parse(R"([{"kind":"event","id":"e1","title":"电话","version":"v"}])")}})}});
  // Object keys are sorted at every depth, while array order is kept.
  EXPECT_EQ(saved["options"].dump(), R"({"excluded":{"attachmentCount":0,"contactCount":2},"includeInternal":false,"stage":""})");
  EXPECT_EQ(saved["sourceRefs"].dump(), R"([{"id":"e1","kind":"event","title":"电话","version":"v"}])");
  Db db = this->db();
  // Reads the columns directly to show that the sorted compact text is what is stored, not only
  // what is returned.
  Stmt stored = Stmt::prepare(db, "SELECT options_json, source_refs_json FROM deliverables WHERE id = ?1").value();
  stored.bind(1, saved["id"].get<std::string>());
  ASSERT_TRUE(stored.step().value());
  EXPECT_EQ(stored.text(0), R"({"excluded":{"attachmentCount":0,"contactCount":2},"includeInternal":false,"stage":""})");
  EXPECT_EQ(stored.text(1), R"([{"id":"e1","kind":"event","title":"电话","version":"v"}])");

  // An explicit null for options and an absent sourceRefs both come back as null and are stored as
  // the text "null".
  Json nulls = ok("report_save", {{"input", input({{"options", nullptr}})}});
  EXPECT_TRUE(nulls["options"].is_null());
  EXPECT_TRUE(nulls["sourceRefs"].is_null());
  // A SQLite statement must be reset before it can be bound and stepped again.
  stored.reset();
  stored.bind(1, nulls["id"].get<std::string>());
  ASSERT_TRUE(stored.step().value());
  EXPECT_EQ(stored.text(0), "null");
  EXPECT_EQ(stored.text(1), "null");
  stored.reset();
  EXPECT_TRUE(ok("report_get", {{"deliverableId", nulls["id"]}})["options"].is_null());

  // Texts changed in the database by another hand are read back as outside text.
  struct Case {
    std::string options;
    std::string sources;
    std::string options_back;
    std::string sources_back;
  };
  // One hundred nested arrays read back unchanged. At 100000 levels the text no longer reads as
  // JSON and falls back like "{oops".
  const std::string deep = R"({"a":)" + testing::nested_arrays(100) + "}";
  const std::string too_deep = R"({"a":)" + testing::nested_arrays(100000) + "}";
  // Each row gives the stored options and sources texts, then what report_get returns for them.
  // Unreadable or empty text becomes {} or [] instead of failing the get, and readable text is
  // sorted again on the way out.
  const Case cases[] = {
      {"{oops", "", "{}", "[]"},
      {R"({"b":1,"a":{"d":2,"c":3}})", R"([{"b":1,"a":2}])", R"({"a":{"c":3,"d":2},"b":1})", R"([{"a":2,"b":1}])"},
      {deep, "[" + deep + "]", deep, "[" + deep + "]"},
      {too_deep, "[" + too_deep + "]", "{}", "[]"},
  };
  Stmt change = Stmt::prepare(db, "UPDATE deliverables SET options_json = ?1, source_refs_json = ?2 WHERE id = ?3").value();
  for (const Case& c : cases) {
    // Only the first 60 characters go into the trace, to keep the deep cases readable.
    SCOPED_TRACE(c.options.substr(0, 60));
    change.reset();
    change.bind(1, c.options).bind(2, c.sources).bind(3, saved["id"].get<std::string>());
    ASSERT_TRUE(change.step().ok());
    Json back = ok("report_get", {{"deliverableId", saved["id"]}});
    EXPECT_EQ(back["options"].dump(), c.options_back);
    EXPECT_EQ(back["sourceRefs"].dump(), c.sources_back);
  }
}

// Each patch also breaks a later check, so the error returned shows which check runs first: case,
// kind, format, title, body, start, end, options, then sources.
TEST_F(DeliverableStoreTest, SaveChecksInOrder) {
  struct Case {
    const char* name;
    Json patch;
    std::string reply;
  };
  // Kind is matched untrimmed and format after trimming, both case-sensitively. U+3000 alone
  // counts as an empty title, and a string holding "[]" is still not an array.
  const Case cases[] = {
      {"case before everything", {{"caseId", "none"}, {"kind", "memo"}, {"format", "pdf"}},
       R"(err {"code":"not_found","message":"案件不存在：none"})"},
      {"kind untrimmed", {{"kind", " work_log"}, {"format", "pdf"}},
       R"(err {"code":"validation","message":"输出物类型不在允许范围内： work_log"})"},
      {"format trimmed", {{"format", " pdf "}, {"title", " "}}, R"(err {"code":"validation","message":"导出格式不在允许范围内：pdf"})"},
      {"format case", {{"format", "DOCX"}}, R"(err {"code":"validation","message":"导出格式不在允许范围内：DOCX"})"},
      {"title", {{"title", "\u3000"}, {"body", ""}}, R"(err {"code":"validation","message":"输出物标题不能为空"})"},
      {"body", {{"body", " \n "}, {"periodStart", "x"}}, R"(err {"code":"validation","message":"输出物正文不能为空"})"},
      {"start", {{"periodStart", "2025-03"}, {"periodEnd", "y"}}, R"(err {"code":"validation","message":"时间格式不正确：2025-03"})"},
      {"end", {{"periodEnd", "y"}, {"options", 1}}, R"(err {"code":"validation","message":"时间格式不正确：y"})"},
      {"options", {{"options", Json::array()}, {"sourceRefs", 1}}, R"(err {"code":"validation","message":"输出选项必须是对象"})"},
      {"sources", {{"sourceRefs", Json::object()}}, R"(err {"code":"validation","message":"来源引用必须是数组"})"},
      {"sources as text", {{"sourceRefs", "[]"}}, R"(err {"code":"validation","message":"来源引用必须是数组"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("report_save", {{"input", input(c.patch)}}).text(), c.reply);
  }
  // An empty caseId lists every case's records, so this proves that no case above saved anything.
  EXPECT_EQ(ok("report_list", {{"caseId", ""}}), Json::array());
}

TEST_F(DeliverableStoreTest, InputIsReadStrictly) {
  const std::string id = case_id_;
  // Every required field except title, so each case supplies or omits its own title.
  const std::string valid = R"("caseId":")" + id + R"(","kind":"work_log","periodStart":"2025-03-01T00:00:00Z","periodEnd":"2025-03-02T00:00:00Z","body":"正文")";
  struct Case {
    const char* name;
    std::string args;
    const char* refusal;
  };
  const Case cases[] = {
      {"a key given twice", R"({"input":{"title":"甲",)" + valid + R"(,"title":"乙"}})", "duplicate field `title`"},
      {"missing title", R"({"input":{)" + valid + "}}", "missing field `title`"},
      {"format null", R"({"input":{"title":"t","format":null,)" + valid + "}}", "for field `format`"},
      {"a number as title", R"({"input":{"title":1,)" + valid + "}}", "for field `title`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Answer a = call_text("report_save", c.args);
    ASSERT_FALSE(a.ok) << a.json;
    ASSERT_TRUE(a.value().is_string()) << a.json;
    // Only the field named in the refusal is checked, not the full wording.
    EXPECT_NE(a.value().get<std::string>().find(c.refusal), std::string::npos) << a.json;
  }
  // None of the refused requests saved a record.
  EXPECT_EQ(ok("report_list", {{"caseId", ""}}), Json::array());
  // Twice inside a value the store does not read, or outside the record: the last one counts.
  testing::Answer a = call_text("report_save", R"({"input":{"title":"t","options":{"a":1,"a":2},"extra":1,"extra":2,)" + valid +
                                                   R"(},"input2":1,"input2":2})");
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(a.value()["options"].dump(), R"({"a":2})");
}

TEST_F(DeliverableStoreTest, ListAndGet) {
  const std::string other = make_case({{"title", "另案"}});
  // Saves are one second apart, so the list order below follows their creation time.
  set_now("2025-03-20T02:00:01Z");
  const std::string a = save()["id"];
  set_now("2025-03-20T02:00:02Z");
  const std::string b = ok("report_save", {{"input", input({{"caseId", other}})}})["id"];
  set_now("2025-03-20T02:00:03Z");
  const std::string c = save("client_report")["id"];

  // Newest first across all cases; the list for one case leaves out b, which belongs to the other
  // case.
  EXPECT_EQ(testing::pluck(ok("report_list", {{"caseId", ""}}), "id"), (std::vector<std::string>{c, b, a}));
  EXPECT_EQ(testing::pluck(ok("report_list", {{"caseId", case_id_}}), "id"), (std::vector<std::string>{c, a}));
  // A caseId of one space is not trimmed to mean "all" and matches no case.
  EXPECT_EQ(ok("report_list", {{"caseId", " "}}), Json::array());
  EXPECT_EQ(ok("report_list", {{"caseId", case_id_}})[0]["body"], "# 标题\n\n正文");
  EXPECT_EQ(call("report_get", {{"deliverableId", "none"}}).text(), R"(err {"code":"not_found","message":"输出物不存在：none"})");
  EXPECT_EQ(ok("report_get", {{"deliverableId", a}})["version"], 1);

  // One case's list reads through the case index; the whole list needs no condition at all.
  Db db = this->db();
  // The per-case query must name the case index in its plan, and the query for all records has no
  // WHERE clause.
  EXPECT_NE(testing::query_plan(db, deliverable_list_sql(case_id_)).find("idx_deliverables_case"), std::string::npos);
  EXPECT_EQ(deliverable_list_sql("").find("WHERE"), std::string::npos);
}

}  // namespace
}  // namespace keva
