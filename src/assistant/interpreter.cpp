/*
 * Answers one chat line by matching fixed phrases as substrings in a set priority, then handing
 * the line to one handler. Each handler matches a case or a keyword, calls the ledger, and formats
 * a reply from the chat_answer templates. The priority matters because phrase lists overlap: "提醒我"
 * and "添加待办" contain the list phrases "提醒" and "待办", so add-task is tested first. Ledger reads
 * open a connection inside a block and close it before any formatting.
 */
#include "assistant/interpreter.h"

#include <fmt/format.h>

#include <span>
#include <string_view>
#include <vector>

#include "assistant/chat_actions.h"
#include "assistant/chat_answers.h"
#include "assistant/chat_text.h"
#include "assistant/due_date.h"
#include "ledger/cases.h"
#include "ledger/task_list.h"
#include "util/text.h"
#include "util/time.h"
#include "workspace_db.h"

namespace keva {

namespace {

namespace answer = chat_answer;
using Phrases = std::span<const std::string_view>;

// Each entry here also contains a list-tasks phrase, so a line like "提醒我明天开庭" is an add-task
// command, not a listing.
constexpr std::string_view kAddTaskPhrases[] = {"添加待办", "新建待办", "创建待办", "加个待办", "加一个待办", "记一条待办", "提醒我"};
constexpr std::string_view kListTasksPhrases[] = {"待办", "期限", "日程", "提醒"};
// These are tested after the list phrases, so "记录开庭期限" lists to-dos because it contains "期限".
constexpr std::string_view kRecordEventPhrases[] = {"记录", "记一笔", "流水", "通话", "电话", "微信", "会面", "见面", "开庭", "沟通"};
constexpr std::string_view kCaseQueryPhrases[] = {"案件", "案子", "案卷"};
// Removal follows this order, so longer forms come before their prefixes. For example,
// "帮我查一下张三的案件" loses "帮我", then "查一下", then "案件", then "的", which leaves "张三".
constexpr std::string_view kCaseQueryFillerWords[] = {"帮我", "请",   "查一下", "查下", "查询", "查",   "找一下", "找找", "找",
                                           "看看", "看",   "搜索",   "搜",   "列出", "有哪些", "哪些", "有多少", "几个",
                                           "列表", "我的", "在办",   "案件", "案子", "案卷", "一下", "的"};

// The most cases or tasks one answer lists.
constexpr size_t kChatListLimit = 8;

// This is a plain substring search, so a phrase counts anywhere in the line.
bool says_any(const std::string& line, Phrases phrases) {
  for (std::string_view p : phrases)
    if (line.find(p) != std::string::npos) return true;
  return false;
}

// Every occurrence of `word` removed in one pass from left to right.
std::string remove_all(const std::string& text, std::string_view word) {
  // Pieces joined after a removal are not searched again. For example, removing "ab" from "aabb"
  // finds "ab" at 1, keeps "a", resumes at 3 and appends "b", which gives "ab".
  std::string out;
  size_t from = 0;
  for (size_t at; (at = text.find(word, from)) != std::string::npos; from = at + word.size())
    out.append(text, from, at - from);
  out.append(text, from, std::string::npos);
  return out;
}

// Puts newlines only between lines, with none at the end; an empty list gives "".
std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// A blank or whitespace-only value gets the fallback text instead of an empty slot in the line.
std::string or_default(const std::string& text, const char* fallback) {
  std::string trimmed = trim(text);
  return trimmed.empty() ? fallback : trimmed;
}

Result<std::string> add_task(const std::filesystem::path& root, const std::string& line) {
  // The due date is parsed before the case lookup, but a missing case is answered first, so a line
  // with neither gets kTaskNoCase.
  const std::optional<date::year_month_day> due = find_due_date(line, today_utc8(now_instant()));
  KEVA_ASSIGN_OR_RETURN(std::optional<CaseListItem> matched, match_case_in_message(root, line));
  if (!matched) return std::string(answer::kTaskNoCase);
  const std::string& case_title = matched->record.title;
  if (!due) return fmt::format(answer::kTaskNoDueDate, case_title);
  // The content is the line with its command prefix stripped and then truncated. If nothing
  // remains, the reply asks for content and no task is created.
  const std::string content = truncate_content(strip_command_prefix(line));
  if (content.empty()) return fmt::format(answer::kTaskNoContent, case_title);
  const std::string due_at = due_instant_text(*due);
  // The task kind is read from the whole line, while the title comes from the stripped content.
  KEVA_ASSIGN_OR_RETURN(Task task, create_candidate_task(root, matched->record.id, task_kind_from_text(line), content, due_at));
  return fmt::format(answer::kTaskCreated, case_title, task.title, display_timestamp(due_at));
}

Result<std::string> list_tasks(const std::filesystem::path& root) {
  TaskFilter filter;
  filter.statuses = {"open"};
  std::vector<Task> tasks;
  {
    KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(root));
    KEVA_ASSIGN_OR_RETURN(tasks, query_task_list(db, filter));
  }
  if (tasks.empty()) return std::string(answer::kTasksNone);
  std::vector<std::string> lines = {fmt::format(answer::kTasksHeader, tasks.size())};
  // At most kChatListLimit lines are numbered from 1; for example, 11 open tasks give a header
  // with 11, eight lines and a "more" line with 3.
  for (size_t i = 0; i < tasks.size() && i < kChatListLimit; ++i)
    lines.push_back(fmt::format(answer::kTaskLine, i + 1, tasks[i].title, display_timestamp(tasks[i].due_at),
                                tasks[i].case_title));
  if (tasks.size() > kChatListLimit) lines.push_back(fmt::format(answer::kTasksMore, tasks.size() - kChatListLimit));
  return join_lines(lines);
}

Result<std::string> record_event(const std::filesystem::path& root, const std::string& line) {
  KEVA_ASSIGN_OR_RETURN(std::optional<CaseListItem> matched, match_case_in_message(root, line));
  if (!matched) return std::string(answer::kEventNoCase);
  const std::string& case_title = matched->record.title;
  const std::string content = truncate_content(strip_command_prefix(line));
  if (content.empty()) return fmt::format(answer::kEventNoContent, case_title);
  // The event gets both the stripped content and the full line to read its details from.
  KEVA_ASSIGN_OR_RETURN(CaseEvent event, record_chat_event(root, matched->record.id, content, line));
  return fmt::format(answer::kEventRecorded, case_title, event.title, chat_event_type_label(event.event_type),
                     display_timestamp(event.occurred_at));
}

Result<std::string> query_cases(const std::filesystem::path& root, const std::string& line) {
  const std::string keyword = case_query_keyword(line);
  CaseFilter filter;
  filter.query = keyword;
  std::vector<CaseListItem> cases;
  {
    KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(root));
    KEVA_ASSIGN_OR_RETURN(cases, query_case_list(db, filter));
  }
  // An empty keyword picks the templates that name no keyword, both here and in the header below.
  if (cases.empty())
    return keyword.empty() ? std::string(answer::kCasesNone) : fmt::format(answer::kCasesNoneFor, keyword);
  std::vector<std::string> lines = {keyword.empty() ? fmt::format(answer::kCasesHeader, cases.size())
                                                    : fmt::format(answer::kCasesHeaderFor, keyword, cases.size())};
  for (size_t i = 0; i < cases.size() && i < kChatListLimit; ++i) {
    const Case& c = cases[i].record;
    lines.push_back(fmt::format(answer::kCaseLine, i + 1, c.title, or_default(c.stage, answer::kNoStage),
                                or_default(c.client_name, answer::kNoClient), cases[i].counts.open_task_count));
  }
  if (cases.size() > kChatListLimit) lines.push_back(fmt::format(answer::kCasesMore, cases.size() - kChatListLimit));
  return join_lines(lines);
}

}  // namespace

std::string case_query_keyword(const std::string& line) {
  std::string text = line;
  for (std::string_view word : kCaseQueryFillerWords) text = remove_all(text, word);
  // Only the ends are cut with is_keyword_trim_char; characters inside the keyword stay.
  return trim_chars(text, &is_keyword_trim_char);
}

Result<std::string> interpret_assistant_message(const std::filesystem::path& root, const std::string& text) {
  // Handlers get the trimmed line, so the phrase matching, content stripping and keyword
  // extraction all see the same text.
  const std::string line = trim(text);
  if (line.empty()) return validation_error("消息不能为空");
  if (says_any(line, kAddTaskPhrases)) return add_task(root, line);
  if (says_any(line, kListTasksPhrases)) return list_tasks(root);
  if (says_any(line, kRecordEventPhrases)) return record_event(root, line);
  if (says_any(line, kCaseQueryPhrases)) return query_cases(root, line);
  // A non-blank line that matches no phrase gets the help text rather than an error.
  return std::string(answer::kHelp);
}

}  // namespace keva
