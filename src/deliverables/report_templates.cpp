/*
 * Turns selected report data into Markdown text. report_body builds one shared header with
 * write_report_header, then picks the work log, client report or review summary by kind code. The
 * anonymous-namespace helpers show stored times as UTC+08:00 days or times of day and flatten
 * multi-line summaries. Each builder appends to one string in a fixed section order and reads only
 * the data it is given.
 */
#include "deliverables/report_templates.h"

#include "util/text.h"
#include "util/time.h"

namespace keva {

std::string_view event_type_label(std::string_view code) {
  if (code == "phone") return "电话";
  if (code == "wechat") return "微信沟通";
  if (code == "meeting") return "会谈";
  if (code == "hearing") return "开庭";
  if (code == "material") return "材料收发";
  if (code == "document") return "文书";
  return "其他";
}

std::string_view task_kind_label(std::string_view code) {
  if (code == "todo") return "待办";
  if (code == "deadline") return "期限";
  if (code == "hearing") return "开庭";
  if (code == "appointment") return "日程";
  return "事项";
}

std::string_view party_role_label(std::string_view role) {
  if (role == "client") return "委托人";
  if (role == "opponent") return "对方当事人";
  if (role == "court") return "法院/机构";
  if (role == "contact") return "联系人";
  return "其他";
}

namespace {

// The day of a stored time, or the stored text when it does not parse.
std::string day_of(const std::string& stored) {
  // A parse failure is not reported; the stored text takes the place of the day.
  Result<Instant> at = parse_timestamp(stored);
  return at.ok() ? format_date_utc8(*at) : stored;
}

// "HH:MM" of a stored time, or "--:--" when it does not parse.
std::string time_of_day(const std::string& stored) {
  Result<Instant> at = parse_timestamp(stored);
  // The cut relies on the formatted text starting with a date and one separator, eleven characters
  // in all, so that what remains is "HH:MM".
  return at.ok() ? format_datetime_utc8(*at).substr(11) : "--:--";
}

// Only an empty text counts as unfilled; a text of spaces is kept as it is.
std::string or_unfilled(const std::string& text) { return text.empty() ? "未填写" : text; }

// The text with every line feed replaced by "；" (a carriage return before it stays).
std::string joined_lines(std::string_view text) {
  std::string out;
  // Scanning bytes is enough because a line-feed byte never occurs inside a multibyte UTF-8
  // character; "；" itself is three bytes.
  for (char c : text) {
    if (c == '\n')
      out += "；";
    else
      out += c;
  }
  return out;
}

// Appends "  {line}\n" per line of the summary: split at "\n", a "\r" before it dropped, a final
// "\n" opening no line, an empty summary giving none.
void append_summary_lines(std::string& out, std::string_view summary) {
  // For "a\r\nb\n" this appends "  a\n" and "  b\n", then stops on the empty rest. For "a\n\nb"
  // the empty middle line still gives "  \n".
  while (!summary.empty()) {
    size_t nl = summary.find('\n');
    std::string_view line = summary.substr(0, nl);
    // A carriage return is dropped only when a line feed follows it, so a "\r" at the very end
    // stays in the last line.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.append("  ").append(line).append("\n");
    if (nl == std::string_view::npos) break;
    summary.remove_prefix(nl + 1);
  }
}

// A new "### day" heading starts whenever an event's day differs from the previous event's.
// Because events come latest first, days run newest first, and a day that reappears after another
// day gets a second heading.
std::string work_log(const ReportPreviewInput& input, const ReportData& data, const std::string& header) {
  const Case& c = data.case_record;
  std::string out = "# 办案日志 · " + c.title + "\n\n" + header + "\n## 办案流水\n\n";
  if (data.events.empty()) out += "本期没有已确认的办案事件。\n\n";
  std::string group_day;
  for (size_t i = 0; i < data.events.size(); ++i) {
    const CaseEvent& e = data.events[i];
    const std::string day = day_of(e.occurred_at);
    if (i == 0 || day != group_day) {
      if (i > 0) out += "\n";
      out += "### " + day + "\n\n";
      group_day = day;
    }
    out.append("- **").append(time_of_day(e.occurred_at)).append(" ").append(event_type_label(e.event_type));
    out.append("｜").append(e.title).append("**\n");
    append_summary_lines(out, e.summary);
    if (!e.participants.empty()) out += "  参与人：" + e.participants + "\n";
    out += e.backfilled ? "  来源：手工记录（补记）\n" : "  来源：手工记录\n";
    if (input.options.include_attachments && !e.materials.empty()) {
      out += "  附件：";
      for (size_t k = 0; k < e.materials.size(); ++k) out += (k ? "、" : "") + e.materials[k].original_name;
      out += "\n";
    }
  }
  if (!data.events.empty()) out += "\n";

  // The section heading depends on work_records alone, not on how many records the loop below
  // shows.
  if (!data.work_records.empty()) out += "## 律师工作记录\n\n";
  for (const WorkRecord& r : data.work_records) {
    const bool internal = r.visibility == "internal";
    if (internal && !input.options.include_internal) continue;
    // A record at version 3 titled 起诉状 gives "### 起诉状（v3）".
    out += "### " + std::string(internal ? "[内部] " : "") + r.title + "（v" + std::to_string(r.version) + "）\n\n" +
           r.body + "\n\n";
  }

  if (!data.period_tasks.empty()) out += "## 期间待办与期限\n\n";
  for (const Task& t : data.period_tasks) {
    out.append("- [").append(t.status == "done" ? "已完成" : "未完成").append("] ");
    out.append(display_timestamp(t.due_at)).append(" ").append(t.title);
    out.append("（").append(task_kind_label(t.kind)).append("）");
    if (!t.assignee.empty()) out += "；负责人：" + t.assignee;
    if (!t.basis.empty()) out += "；依据：" + t.basis;
    out += "\n";
  }
  if (!data.period_tasks.empty()) out += "\n";

  out += "---\n本日志由岚序台账本地工作区生成，所有条目可回到已确认办案事件。\n";
  return out;
}

// Sections one to four are always written, each with a fallback sentence when it has nothing. The
// appendices for materials, contacts and internal notes appear only when their option is on and
// there is something to show.
std::string client_report(const ReportPreviewInput& input, const ReportData& data, const std::string& header) {
  const Case& c = data.case_record;
  const ReportOptions& options = input.options;
  std::string out = "# 案件进展汇报\n\n**致：** " + (c.client_name.empty() ? std::string("委托人") : c.client_name) +
                    "\n\n" + header + "\n## 一、当前进展\n\n";
  // This sentence uses the case's own stage; the stage option changes only the header.
  const std::string stage = c.stage.empty() ? "办理中" : c.stage;
  const std::string summary = trim(c.summary);
  if (!summary.empty())
    out += "本案目前处于「" + stage + "」阶段。" + summary;
  else
    out += "本案目前处于「" + stage + "」阶段，具体进展见本期工作记录。";

  out += "\n\n## 二、已做工作\n\n";
  for (const CaseEvent& e : data.events) {
    out.append("- ").append(day_of(e.occurred_at)).append("　").append(event_type_label(e.event_type));
    out.append("：").append(e.title);
    if (!e.summary.empty()) out += "（" + joined_lines(e.summary) + "）";
    out += "\n";
  }
  out += data.events.empty() ? "本期暂无需要向您说明的进展。\n\n" : "\n";

  out += "## 三、待您配合\n\n";
  bool any = false;
  for (const Task& t : data.open_tasks) {
    if (t.kind != "todo") continue;
    any = true;
    out += "- " + t.title + (t.due_at.empty() ? std::string() : "（" + display_timestamp(t.due_at) + "前）") + "\n";
  }
  out += any ? "\n" : "暂无需要您配合的事项。\n\n";

  out += "## 四、下一节点\n\n";
  any = false;
  for (const Task& t : data.open_tasks) {
    if (t.kind == "todo") continue;
    any = true;
    out.append("- ").append(display_timestamp(t.due_at)).append("　").append(t.title);
    out.append("（").append(task_kind_label(t.kind)).append("）\n");
  }
  out += any ? "\n" : "暂无已安排的下一节点。\n\n";

  if (options.include_attachments && !data.attachment_names.empty()) {
    out += "## 附：本期材料\n\n（以下为归档材料名称，原件保留在律师本地案卷中。）\n\n";
    for (const std::string& name : data.attachment_names) out += "- " + name + "\n";
    out += "\n";
  }
  if (options.include_contacts && !data.contacts.empty()) {
    out += "## 附：联系方式\n\n（本节由律师在导出前选择包含，请确认收件范围。）\n\n";
    for (const Party& p : data.contacts) {
      out.append("- ").append(p.name).append("（").append(party_role_label(p.role)).append("）");
      out.append(p.phone.empty() ? "未登记电话" : p.phone).append("\n");
    }
    out += "\n";
  }
  // The count only gates the section; the loop picks the internal records out of work_records
  // again.
  if (options.include_internal && data.internal_note_count > 0) {
    out += "## 内部备注（请勿直接外发）\n\n";
    for (const WorkRecord& r : data.work_records)
      if (r.visibility == "internal") out += "### " + r.title + "\n\n" + r.body + "\n\n";
  }
  out += "---\n本汇报由岚序台账本地工作区生成，仅包含律师已确认的办案记录。\n";
  return out;
}

constexpr const char* kReviewClosing =
    "\n## 二、争议处理\n\n（请律师结合办案过程补充：争议焦点、证据取舍、庭审应对。）\n\n"
    "## 三、材料与证据经验\n\n（请律师补充：材料组织、原件核验、对方证据质证经验。）\n\n"
    "## 四、遗漏与改进\n\n（请律师补充：本期遗漏事项、时间节点与流程改进。）\n\n"
    "## 五、可复用方法\n\n（请律师补充：可沉淀为团队方法的做法。）\n\n"
    "---\n本复盘为草稿，结论需律师确认。\n";

// Only the process section is built from data; the rest is the fixed prompts of kReviewClosing.
// Work records and tasks are not used, and the stage option reaches this summary only through the
// header.
std::string review_summary(const ReportData& data, const std::string& header) {
  std::string out = "# 办案复盘（草稿） · " + data.case_record.title + "\n\n" + header + "\n## 一、案件过程\n\n";
  for (const CaseEvent& e : data.events) {
    out.append("- ").append(day_of(e.occurred_at)).append("　").append(event_type_label(e.event_type));
    out.append("：").append(e.title).append("\n");
    if (!e.summary.empty()) out += "  " + joined_lines(e.summary) + "\n";
  }
  if (data.events.empty()) out += "本期没有已确认的办案事件。\n";
  return out + kReviewClosing;
}

}  // namespace

// A stage option that trims to empty falls back to the case's stage. If that is also empty, the
// header shows 未填写.
std::string write_report_header(const Case& record, std::string_view from, std::string_view to,
                                std::string_view stage_option) {
  std::string stage = trim(stage_option);
  if (stage.empty()) stage = record.stage;
  return "- 案件：" + record.title + "\n- 案号：" + or_unfilled(record.case_number) + "\n- 委托人：" +
         or_unfilled(record.client_name) + "\n- 当前阶段：" + or_unfilled(stage) + "\n- 统计期间：" +
         display_timestamp(from) + " 至 " + display_timestamp(to) + "\n- 生成时间：" +
         format_datetime_utc8(now_instant()) + "\n";
}

// Only the days of the bounds are shown, through day_of, so a bound that does not parse appears as
// sent.
std::string report_title(std::string_view kind, const Case& record, std::string_view from, std::string_view to) {
  return std::string(report_kind_label(kind)) + " · " + record.title + "（" + day_of(std::string(from)) + " 至 " +
         day_of(std::string(to)) + "）";
}

// Any kind other than work_log and client_report yields the review summary, so the kind must have
// been checked first.
std::string report_body(const ReportPreviewInput& input, const ReportData& data) {
  const std::string header = write_report_header(data.case_record, input.from, input.to, input.options.stage);
  if (input.kind == kWorkLog) return work_log(input, data, header);
  if (input.kind == kClientReport) return client_report(input, data, header);
  return review_summary(data, header);
}

}  // namespace keva
