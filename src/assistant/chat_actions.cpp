/*
 * Thin bridges from the interpreter to the ledger. Each one opens the workspace database under
 * root and does one query or one create. The caller has already chosen the ids and text. Matching
 * here is a plain substring search on the UTF-8 bytes.
 */
#include "assistant/chat_actions.h"

#include "assistant/chat_text.h"
#include "util/text.h"
#include "util/time.h"
#include "workspace_db.h"

namespace keva {

Result<std::optional<CaseListItem>> match_case_in_message(const std::filesystem::path& root, const std::string& line) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(root));
  KEVA_ASSIGN_OR_RETURN(std::vector<CaseListItem> cases, query_case_list(db, CaseFilter{}));
  // The length used is always the title's, even when only the client name matched. If the line
  // names client 张三 of a case titled 借贷 (2 characters) and also a case titled 张三诉李四 (5
  // characters), the second case wins.
  std::optional<CaseListItem> chosen;
  size_t chosen_length = 0;
  for (CaseListItem& item : cases) {
    const std::string title = trim(item.record.title);
    const std::string client = trim(item.record.client_name);
    const bool named = (!title.empty() && line.find(title) != std::string::npos) ||
                       (!client.empty() && line.find(client) != std::string::npos);
    if (!named) continue;
    const size_t length = char_count(title);
    // Strictly greater keeps the earlier of two equal lengths, in the order query_case_list
    // returns.
    if (!chosen || length > chosen_length) {
      chosen = std::move(item);
      chosen_length = length;
    }
  }
  return chosen;
}

Result<Task> create_candidate_task(const std::filesystem::path& root, const std::string& case_id,
                                   const std::string& kind, const std::string& title, const std::string& due_at) {
  // The due text is parsed first, so a malformed due_at fails before the database is opened.
  KEVA_ASSIGN_OR_RETURN(Instant due, parse_timestamp(due_at));
  TaskInput input;
  input.case_id = case_id;
  const std::string trimmed_kind = trim(kind);
  input.kind = trimmed_kind.empty() ? "todo" : trimmed_kind;
  input.title = title;
  input.due_at = format_timestamp(due);
  input.basis = "墨芽助手按对话创建";
  input.source = "ai_candidate";
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(root));
  return create_task(db, std::move(input));
}

Result<CaseEvent> record_chat_event(const std::filesystem::path& root, const std::string& case_id,
                                    const std::string& content, const std::string& line) {
  EventInput input;
  input.case_id = case_id;
  input.event_type = event_type_from_text(line);
  input.title = content;
  input.occurred_at = now_timestamp();
  input.source = "ai_confirmed";
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(root));
  return create_event(db, std::move(input));
}

}  // namespace keva
