/*
 * Checks report_preview on the seeded case. It pins the exact Markdown body of the three kinds,
 * the structured items, source references and excluded counts, the echoed reply, the order of
 * input checks, and how strictly input is parsed. Each test runs with the clock at kNow and under
 * a zone far from +08:00, so the expected times, such as 03-10T16:30Z shown as 00:30 on 03-11,
 * must not depend on the machine's zone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "report_fixture.h"

namespace keva {
namespace {

using testing::mask_ids;

class ReportPreviewTest : public testing::ReportTest {
 protected:
  void SetUp() override {
    // Nothing may depend on the machine's zone: run under one far from +08:00.
    setenv("TZ", "America/Los_Angeles", 1);
    // tzset makes the C library reread TZ; without it, localtime could keep the zone it loaded
    // before.
    tzset();
  }
};

// The period line is kFrom and kTo read at +08:00, and the generation line is kNow read at +08:00.
// {stage} varies because the client report can take a stage option.
constexpr const char* kHeader =
    "- 案件：张三诉李四\n- 案号：（2025）京0105民初123号\n- 委托人：张三\n- 当前阶段：{stage}\n"
    "- 统计期间：2025-03-01 00:00 至 2025-03-31 23:59\n- 生成时间：2025-03-20 10:00\n";

std::string header(const std::string& stage) {
  std::string h = kHeader;
  // 7 is the length of "{stage}".
  return h.replace(h.find("{stage}"), 7, stage);
}

TEST_F(ReportPreviewTest, BodiesOfEveryKind) {
  seed_case();
  set_now(kNow);

  // Days run newest first, and so do events within a day. The out-of-period consultation, the
  // draft event and the draft and February records are absent. Only the phone call lacks the "补记"
  // mark. Tasks are those due in the period, not cancelled and not candidates.
  const std::string work_log =
      "# 办案日志 · 张三诉李四\n\n" + header("一审") +
      "\n## 办案流水\n\n"
      "### 2025-03-11\n\n"
      "- **11:00 文书｜提交代理词**\n"
      "  来源：手工记录（补记）\n"
      "- **00:30 开庭｜第一次开庭**\n"
      "  法庭调查\n"
      "  双方质证\n"
      "  来源：手工记录（补记）\n"
      "  附件：起诉状.pdf、证据目录.docx\n"
      "\n"
      "### 2025-03-03\n\n"
      "- **14:00 会谈｜会见委托人**\n"
      "  参与人：张三、律师甲\n"
      "  来源：手工记录（补记）\n"
      "- **09:30 电话｜与委托人电话沟通**\n"
      "  确认证据清单\n"
      "  补充借条原件\n"
      "  来源：手工记录\n"
      "\n"
      "## 律师工作记录\n\n"
      "### [内部] 诉讼策略（v1）\n\n对方可能主张已还款。\n需准备银行流水。\n\n"
      "### 阅卷笔记（v1）\n\n已阅全部卷宗。\n\n"
      "## 期间待办与期限\n\n"
      "- [已完成] 2025-03-18 23:59 举证期限届满（期限）；依据：举证通知书\n"
      "- [未完成] 2025-03-25 10:00 提供银行流水（待办）；负责人：张三\n"
      "\n"
      "---\n本日志由岚序台账本地工作区生成，所有条目可回到已确认办案事件。\n";
  // Contacts are left off here; this expected body has no contact section.
  Json log = preview("work_log", {{"includeInternal", true}, {"includeAttachments", true}});
  EXPECT_EQ(log["body"].get<std::string>(), work_log);
  EXPECT_EQ(log["title"], "办案日志 · 张三诉李四（2025-03-01 至 2025-03-31）");

  const std::string client_report =
      "# 案件进展汇报\n\n**致：** 张三\n\n" + header("二审") +
      "\n## 一、当前进展\n\n"
      "本案目前处于「一审」阶段。原告主张返还借款本金 20 万元。\n\n"
      "## 二、已做工作\n\n"
      "- 2025-03-11\u3000文书：提交代理词\n"
      "- 2025-03-11\u3000开庭：第一次开庭（法庭调查；双方质证）\n"
      "- 2025-03-03\u3000会谈：会见委托人\n"
      "- 2025-03-03\u3000电话：与委托人电话沟通（确认证据清单\r；补充借条原件；）\n"
      "\n"
      "## 三、待您配合\n\n"
      "- 签署委托合同（2025-02-10 10:00前）\n"
      "- 提供银行流水（2025-03-25 10:00前）\n"
      "\n"
      "## 四、下一节点\n\n"
      "- 2025-04-15 09:30\u3000第二次开庭（开庭）\n"
      "\n"
      "## 附：本期材料\n\n（以下为归档材料名称，原件保留在律师本地案卷中。）\n\n"
      "- 起诉状.pdf\n- 证据目录.docx\n\n"
      "## 附：联系方式\n\n（本节由律师在导出前选择包含，请确认收件范围。）\n\n"
      "- 张三（委托人）未登记电话\n"
      "- 李四（对方当事人）未登记电话\n"
      "- 王五（联系人）13800000000\n"
      "- 朝阳法院（法院/机构）010-1234\n"
      "\n"
      "## 内部备注（请勿直接外发）\n\n"
      "### 诉讼策略\n\n对方可能主张已还款。\n需准备银行流水。\n\n"
      "---\n本汇报由岚序台账本地工作区生成，仅包含律师已确认的办案记录。\n";
  // All three flags are on, so the materials, contacts and internal note sections appear after the
  // fixed sections.
  Json report = preview("client_report", {{"includeInternal", true},
                                          {"includeContacts", true},
                                          {"includeAttachments", true},
                                          {"stage", " 二审\u3000"}});
  EXPECT_EQ(report["body"].get<std::string>(), client_report);
  EXPECT_EQ(report["title"], "客户汇报 · 张三诉李四（2025-03-01 至 2025-03-31）");

  // The review lists the same events with their summaries on a second line. It shows no materials
  // or internal notes even though both flags are set, and the later sections are fixed prompts.
  const std::string review =
      "# 办案复盘（草稿） · 张三诉李四\n\n" + header("一审") +
      "\n## 一、案件过程\n\n"
      "- 2025-03-11\u3000文书：提交代理词\n"
      "- 2025-03-11\u3000开庭：第一次开庭\n"
      "  法庭调查；双方质证\n"
      "- 2025-03-03\u3000会谈：会见委托人\n"
      "- 2025-03-03\u3000电话：与委托人电话沟通\n"
      "  确认证据清单\r；补充借条原件；\n"
      "\n## 二、争议处理\n\n（请律师结合办案过程补充：争议焦点、证据取舍、庭审应对。）\n\n"
      "## 三、材料与证据经验\n\n（请律师补充：材料组织、原件核验、对方证据质证经验。）\n\n"
      "## 四、遗漏与改进\n\n（请律师补充：本期遗漏事项、时间节点与流程改进。）\n\n"
      "## 五、可复用方法\n\n（请律师补充：可沉淀为团队方法的做法。）\n\n"
      "---\n本复盘为草稿，结论需律师确认。\n";
  Json summary = preview("review_summary", {{"includeInternal", true}, {"includeAttachments", true}});
  EXPECT_EQ(summary["body"].get<std::string>(), review);
  EXPECT_EQ(summary["title"], "复盘总结 · 张三诉李四（2025-03-01 至 2025-03-31）");
}

TEST_F(ReportPreviewTest, EmptyPeriodAndBareCase) {
  set_now(kNow);
  const std::string id = make_case({{"title", "空案"}, {"stage", "  "}, {"summary", " "}});
  Json input = {{"caseId", id}, {"kind", "work_log"}, {"from", "2024-01-01T00:00:00Z"}, {"to", "2024-01-01T00:00:00Z"}};
  const std::string head =
      "- 案件：空案\n- 案号：未填写\n- 委托人：未填写\n- 当前阶段：咨询\n- 统计期间：2024-01-01 08:00 至 2024-01-01 "
      "08:00\n- 生成时间：2025-03-20 10:00\n";
  EXPECT_EQ(ok("report_preview", {{"input", input}})["body"].get<std::string>(),
            "# 办案日志 · 空案\n\n" + head +
                "\n## 办案流水\n\n本期没有已确认的办案事件。\n\n---\n本日志由岚序台账本地工作区生成，所有条目可回到已确认办案事件。\n");
  input["kind"] = "client_report";
  EXPECT_EQ(ok("report_preview", {{"input", input}})["body"].get<std::string>(),
            "# 案件进展汇报\n\n**致：** 委托人\n\n" + head +
                "\n## 一、当前进展\n\n本案目前处于「咨询」阶段，具体进展见本期工作记录。\n\n## 二、已做工作\n\n"
                "本期暂无需要向您说明的进展。\n\n## 三、待您配合\n\n暂无需要您配合的事项。\n\n## 四、下一节点\n\n"
                "暂无已安排的下一节点。\n\n---\n本汇报由岚序台账本地工作区生成，仅包含律师已确认的办案记录。\n");
}

TEST_F(ReportPreviewTest, ItemsSourcesAndExcludedCounts) {
  seed_case();
  set_now(kNow);
  // With default options, internal notes, contacts and attachments are withheld and only counted
  // under "excluded".
  Json plain = preview("review_summary");
  // Items run newest first; the phone call keeps its raw summary, carriage return and trailing
  // line feed included.
  EXPECT_EQ(mask_ids(plain["items"].dump()),
            R"([{"eventId":"#1","occurredAt":"2025-03-11T03:00:00.000Z","eventType":"document","title":"提交代理词","summary":"","backfilled":true,"materials":[]},)"
            R"({"eventId":"#2","occurredAt":"2025-03-10T16:30:00.000Z","eventType":"hearing","title":"第一次开庭","summary":"法庭调查\n双方质证","backfilled":true,"materials":[]},)"
            R"({"eventId":"#3","occurredAt":"2025-03-03T06:00:00.000Z","eventType":"meeting","title":"会见委托人","summary":"","backfilled":true,"materials":[]},)"
            R"({"eventId":"#4","occurredAt":"2025-03-03T01:30:00.000Z","eventType":"phone","title":"与委托人电话沟通","summary":"确认证据清单\r\n补充借条原件\n","backfilled":false,"materials":[]}])");
  // Internal records stay out of the sources, yet a review summary still reports them.
  EXPECT_EQ(mask_ids(plain["sourceRefs"].dump()),
            R"([{"kind":"event","id":"#1","title":"提交代理词","version":"2025-03-20T02:00:00.000Z"},)"
            R"({"kind":"event","id":"#2","title":"第一次开庭","version":"2025-03-20T02:00:00.000Z"},)"
            R"({"kind":"event","id":"#3","title":"会见委托人","version":"2025-03-20T02:00:00.000Z"},)"
            R"({"kind":"event","id":"#4","title":"与委托人电话沟通","version":"2025-03-03T01:35:00.000Z"},)"
            R"({"kind":"work_record","id":"#5","title":"阅卷笔记","version":"v1"}])");
  // One internal record (诉讼策略), four contacts (two from the case, two saved parties) and two
  // materials attached to the hearing.
  EXPECT_EQ(plain["excluded"].dump(), R"({"internalNoteCount":1,"contactCount":4,"attachmentCount":2})");

  // With every option on, the refs are four events, two records newest first, then both materials,
  // whose status serves as their version.
  Json all = preview("work_log", {{"includeInternal", true}, {"includeContacts", true}, {"includeAttachments", true}});
  EXPECT_EQ(all["items"][1]["materials"].dump(), R"(["起诉状.pdf","证据目录.docx"])");
  const Json& refs = all["sourceRefs"];
  ASSERT_EQ(refs.size(), 8u);
  EXPECT_EQ(refs[4]["title"], "诉讼策略");
  EXPECT_EQ(refs[5]["title"], "阅卷笔记");
  EXPECT_EQ(refs[6].dump(), R"({"kind":"material","id":"m1","title":"起诉状.pdf","version":"archived"})");
  EXPECT_EQ(refs[7].dump(), R"({"kind":"material","id":"m2","title":"证据目录.docx","version":"missing"})");
  EXPECT_EQ(all["excluded"].dump(), R"({"internalNoteCount":0,"contactCount":0,"attachmentCount":0})");

  // Absent options are the defaults; types and repeats in eventTypes; a code nobody uses.
  EXPECT_EQ(preview("work_log", Json::object())["body"], preview("work_log")["body"]);
  // Duplicates and empty strings in eventTypes don't change the result: phone and meeting give 2
  // items.
  Json typed = preview("review_summary", {{"eventTypes", {"phone", "", "phone", "meeting"}}});
  EXPECT_EQ(typed["items"].size(), 2u);
  // A list holding only an empty string filters nothing, so all 4 events come back.
  EXPECT_EQ(preview("review_summary", {{"eventTypes", {""}}})["items"].size(), 4u);
  EXPECT_EQ(preview("review_summary", {{"eventTypes", {"unknown"}}})["items"].size(), 0u);
}

TEST_F(ReportPreviewTest, ReplyEchoesTheInputAndWritesNothing) {
  seed_case();
  set_now(kNow);
  Json reply = ok("report_preview", {{"input",
                                      {{"caseId", case_id_},
                                       {"kind", "work_log"},
                                       {"from", " 2025-03-01T00:00:00+08:00"},
                                       {"to", "2025-03-31T23:59:59.999+08:00"}}}});
  // The keys are collected in iteration order, so this checks the reply's field order.
  std::vector<std::string> keys;
  for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"caseId", "kind", "title", "periodStart", "periodEnd", "generatedAt", "body",
                                            "items", "sourceRefs", "excluded"}));
  // The period is echoed exactly as sent, leading space included, while generatedAt is written
  // with milliseconds in UTC.
  EXPECT_EQ(reply["periodStart"], " 2025-03-01T00:00:00+08:00");
  EXPECT_EQ(reply["periodEnd"], "2025-03-31T23:59:59.999+08:00");
  EXPECT_EQ(reply["generatedAt"], "2025-03-20T02:00:00.000Z");
  EXPECT_EQ(reply["title"], "办案日志 · 张三诉李四（2025-03-01 至 2025-03-31）");
  // report_list is expected to return an empty array after the preview.
  EXPECT_EQ(ok("report_list", {{"caseId", ""}}), Json::array());

  ok("case_archive", {{"caseId", case_id_}});
  // An archived case still previews. 33 bytes is the UTF-8 length of the title line: 2 + 12 + 4 +
  // 15.
  EXPECT_EQ(preview("work_log")["body"].get<std::string>().substr(0, 33), "# 办案日志 · 张三诉李四");
}

// The rows show the order of checks: kind first, even before a missing case or bad times, then
// from, then to, then start against end, and the case last.
TEST_F(ReportPreviewTest, ChecksInOrder) {
  set_now(kNow);
  const std::string id = make_case({{"title", "甲"}});
  struct Case {
    const char* name;
    Json input;
    std::string reply;
  };
  const Case cases[] = {
      {"kind before the case", {{"caseId", "none"}, {"kind", "memo"}, {"from", "x"}, {"to", "y"}},
       R"(err {"code":"validation","message":"输出物类型不在允许范围内：memo"})"},
      {"kind untrimmed", {{"caseId", id}, {"kind", " work_log"}, {"from", kFrom}, {"to", kTo}},
       R"(err {"code":"validation","message":"输出物类型不在允许范围内： work_log"})"},
      {"from, as sent", {{"caseId", "none"}, {"kind", "work_log"}, {"from", " 2025-13-01 "}, {"to", "y"}},
       R"(err {"code":"validation","message":"时间格式不正确： 2025-13-01 "})"},
      {"then to", {{"caseId", "none"}, {"kind", "work_log"}, {"from", kFrom}, {"to", "y"}},
       R"(err {"code":"validation","message":"时间格式不正确：y"})"},
      {"start one millisecond after end",
       {{"caseId", "none"}, {"kind", "work_log"}, {"from", "2025-03-01T00:00:00.001Z"}, {"to", "2025-03-01T08:00:00+08:00"}},
       R"(err {"code":"validation","message":"开始时间不能晚于结束时间"})"},
      {"then the case", {{"caseId", "none"}, {"kind", "work_log"}, {"from", kFrom}, {"to", kFrom}},
       R"(err {"code":"not_found","message":"案件不存在：none"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refusal comes back as text: "err " followed by the code and message.
    EXPECT_EQ(call("report_preview", {{"input", c.input}}).text(), c.reply);
  }
}

// Missing fields, wrong types and null options are refused with a plain-text message. The input
// may also come as a positional array, and unknown keys are ignored at both levels.
TEST_F(ReportPreviewTest, InputIsReadStrictly) {
  set_now(kNow);
  const std::string id = make_case({{"title", "甲"}});
  const Json base = {{"caseId", id}, {"kind", "work_log"}, {"from", kFrom}, {"to", kTo}};
  auto with = [&](const Json& patch) {
    Json input = base;
    input.update(patch);
    return input;
  };
  struct Case {
    const char* name;
    Json input;
    const char* refusal;  // a part of the plain-text refusal; null when the call is read
  };
  const Case cases[] = {
      {"first missing field named", {{"caseId", id}, {"from", kFrom}}, "missing field `kind`"},
      {"a field of another type", {{"caseId", id}, {"kind", 1}, {"from", kFrom}, {"to", kTo}}, "for field `kind`"},
      {"options null", with({{"options", nullptr}}), "invalid type: null"},
      {"stage null", with({{"options", {{"stage", nullptr}}}}), "for field `stage`"},
      {"flag as text", with({{"options", {{"includeInternal", "true"}}}}), "for field `includeInternal`"},
      {"types of numbers", with({{"options", {{"eventTypes", {1}}}}}), "for field `eventTypes`"},
      {"array form with positional options", Json::array({id, "work_log", kFrom, kTo, Json::array({true, false, true, "二审"})}),
       nullptr},
      {"unknown keys ignored", with({{"extra", 1}, {"options", {{"other", nullptr}}}}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Answer a = call("report_preview", {{"input", c.input}});
    // A null refusal means the call must be accepted.
    if (!c.refusal) {
      EXPECT_TRUE(a.ok) << a.json;
      continue;
    }
    ASSERT_FALSE(a.ok);
    // Parse refusals are plain strings, not the coded error objects that ChecksInOrder shows.
    ASSERT_TRUE(a.value().is_string()) << a.json;
    EXPECT_NE(a.value().get<std::string>().find(c.refusal), std::string::npos) << a.json;
  }
  Json positional = ok("report_preview", {{"input", Json::array({id, "work_log", kFrom, kTo, Json::array({true, false, true, "二审"})})}});
  // The last element of the positional options array is taken as the stage.
  EXPECT_NE(positional["body"].get<std::string>().find("- 当前阶段：二审\n"), std::string::npos);
}

}  // namespace
}  // namespace keva
