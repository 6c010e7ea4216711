/*
 * Seeds one case through the command layer while moving the fake clock, so that each event, work
 * record and task gets a chosen creation time. A few rows are then patched straight in the
 * database to reach states that no command writes. `preview` and `save` call report_preview and
 * report_save on that case over the kFrom–kTo period. `seed_case` must run before either, because
 * both read `case_id_`.
 */
#include "report_fixture.h"

namespace keva::testing {

std::string ReportTest::seed_case() {
  // Everything created before the clock next moves carries kNow as its creation time.
  set_now(kNow);
  case_id_ = make_case({{"title", "张三诉李四"},
                        {"caseNumber", "（2025）京0105民初123号"},
                        {"clientName", "张三"},
                        {"opponentName", "李四"},
                        {"stage", "一审"},
                        {"summary", "原告主张返还借款本金 20 万元。"}});
  // Together with the client and opponent named on the case, these two parties make up the four
  // contacts that the preview tests count and list.
  ok("party_save", {{"input", {{"caseId", case_id_}, {"name", "王五"}, {"role", "contact"}, {"phone", "13800000000"}}}});
  ok("party_save", {{"input", {{"caseId", case_id_}, {"name", "朝阳法院"}, {"role", "court"}, {"phone", "010-1234"}}}});

  // Recorded five minutes after it happened: the only event that is not backfilled.
  set_now("2025-03-03T01:35:00Z");
  const std::string call = make_event(case_id_, "与委托人电话沟通", "2025-03-03T01:30:00Z");
  // Back at kNow, every later event is recorded long after it happened, so it counts as backfilled
  // and its source version is kNow.
  set_now(kNow);
  make_event(case_id_, "会见委托人", "2025-03-03T06:00:00Z", {{"eventType", "meeting"}, {"participants", "张三、律师甲"}});
  const std::string hearing =
      make_event(case_id_, "第一次开庭", "2025-03-10T16:30:00Z", {{"eventType", "hearing"}, {"summary", "法庭调查\n双方质证"}});
  make_event(case_id_, "提交代理词", "2025-03-11T03:00:00Z", {{"eventType", "document"}});
  // 2025-02-27T02:00Z falls before kFrom (2025-02-28T16:00Z), so this event should appear in no
  // report of the period.
  make_event(case_id_, "立案前咨询", "2025-02-27T02:00:00Z", {{"eventType", "wechat"}});
  // This event is set to draft status below, which keeps it out of every preview.
  const std::string draft = make_event(case_id_, "草稿事项", "2025-03-05T02:00:00Z");

  Db db = this->db();
  // Writers trim summaries; a carriage return and a final line feed only come from elsewhere.
  Stmt raw = Stmt::prepare(db, "UPDATE case_events SET summary = ?2 WHERE id = ?1").value();
  // Reports must cope with this stored text: the work log shows two clean lines, while the client
  // report keeps the carriage return and ends with an empty piece.
  EXPECT_TRUE(raw.bind(1, call).bind(2, "确认证据清单\r\n补充借条原件\n").run().ok());
  Stmt status = Stmt::prepare(db, "UPDATE case_events SET status = 'draft' WHERE id = ?1").value();
  EXPECT_TRUE(status.bind(1, draft).run().ok());
  // stored_path reuses ?1, and size and hash are fixed placeholders. Both rows attach to the
  // hearing event.
  Stmt material = Stmt::prepare(db, "INSERT INTO materials (id, case_id, event_id, original_name, stored_path, "
                                    "size_bytes, sha256, status, archived_at) VALUES (?1, ?2, ?3, ?4, ?1, 1, 'h', ?5, ?6)")
                      .value();
  EXPECT_TRUE(material.bind(1, "m1").bind(2, case_id_).bind(3, hearing).bind(4, "起诉状.pdf").bind(5, "archived")
                  .bind(6, "2025-03-12T00:00:00.000Z").run().ok());
  // The second row binds only ?1, ?4, ?5 and ?6, so it relies on the case and event bound for the
  // first row still being bound after reset. The tests expect both names under the hearing.
  material.reset();
  EXPECT_TRUE(material.bind(1, "m2").bind(4, "证据目录.docx").bind(5, "missing").bind(6, "2025-03-12T00:00:01.000Z")
                  .run().ok());

  // Each record first sets the clock, so its creation time decides whether it falls inside the
  // period.
  auto record = [&](const char* at, const char* title, const char* body, const char* visibility, const char* status) {
    set_now(at);
    ok("work_record_save", {{"input",
                             {{"caseId", case_id_}, {"title", title}, {"body", body}, {"visibility", visibility},
                              {"status", status}}}});
  };
  // 2025-02-20 is before the period, so this record stays out.
  record("2025-02-20T02:00:00Z", "旧记录", "二月的记录。", "client", "confirmed");
  record("2025-03-15T02:00:00Z", "阅卷笔记", "已阅全部卷宗。", "client", "confirmed");
  record("2025-03-16T02:00:00Z", "诉讼策略", "对方可能主张已还款。\n需准备银行流水。", "internal", "confirmed");
  // This is a draft, so it never reaches the reports even though it is inside the period.
  record("2025-03-17T02:00:00Z", "草稿记录", "未完成。", "client", "draft");

  set_now(kNow);
  // Extra fields are merged over the base input. The helper returns the new task's id for the
  // status changes below.
  auto task = [&](const char* kind, const char* title, const char* due, Json extra = Json::object()) {
    Json input = {{"caseId", case_id_}, {"kind", kind}, {"title", title}, {"dueAt", due}};
    input.update(extra);
    return ok("task_create", {{"input", input}})["id"].get<std::string>();
  };
  task("todo", "提供银行流水", "2025-03-25T02:00:00Z", {{"assignee", "张三"}});
  // Due after kTo, so this task appears only as the client report's next step, not among the
  // period's tasks.
  task("hearing", "第二次开庭", "2025-04-15T01:30:00Z");
  // 2025-03-18T15:59Z is 23:59 at +08:00. Marked done, it is listed as completed.
  const std::string done = task("deadline", "举证期限届满", "2025-03-18T15:59:00Z", {{"basis", "举证通知书"}});
  ok("task_set_status", {{"taskId", done}, {"status", "done"}});
  const std::string cancelled = task("todo", "作废事项", "2025-03-26T02:00:00Z");
  ok("task_set_status", {{"taskId", cancelled}, {"status", "cancelled"}});
  // This is a candidate task; no expected report body lists it.
  task("todo", "候选事项", "2025-03-27T02:00:00Z", {{"source", "ai_candidate"}});
  // Due before the period yet still open, so the client report still asks the client for it.
  task("todo", "签署委托合同", "2025-02-10T02:00:00Z");
  return case_id_;
}

Json ReportTest::preview(const char* kind, const Json& options) {
  Json input = {{"caseId", case_id_}, {"kind", kind}, {"from", kFrom}, {"to", kTo}};
  // The options key is left out entirely when null, so tests can compare an absent value with an
  // explicit empty object.
  if (!options.is_null()) input["options"] = options;
  return ok("report_preview", {{"input", input}});
}

// The title and period are fixed; only kind and body vary.
Json ReportTest::save(const char* kind, const std::string& body) {
  return ok("report_save", {{"input",
                             {{"caseId", case_id_},
                              {"kind", kind},
                              {"title", "办案日志 · 张三诉李四"},
                              {"periodStart", kFrom},
                              {"periodEnd", kTo},
                              {"body", body}}}});
}

}  // namespace keva::testing
