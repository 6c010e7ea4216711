// What the chat interpreter does with the ledger: finding the case a line speaks of, and writing
// a candidate task or a confirmed event. Each opens its own workspace connection and closes it
// before returning; none takes the assistant lock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "error.h"
#include "ledger/cases.h"
#include "ledger/events.h"
#include "ledger/tasks.h"

namespace keva {

// The active case whose trimmed title or trimmed client name occurs in `line`: of several, the one
// with the longest trimmed title (in characters), then the most recently updated. Archived cases
// and case numbers are never matched. Db or Io when the workspace cannot be read.
Result<std::optional<CaseListItem>> match_case_in_message(const std::filesystem::path& root, const std::string& line);

// A candidate task (source ai_candidate, basis "墨芽助手按对话创建") of `kind` ("todo" when blank)
// due at `due_at` (re-written as a stored timestamp). The failures of create_task, unchanged.
Result<Task> create_candidate_task(const std::filesystem::path& root, const std::string& case_id,
                                   const std::string& kind, const std::string& title, const std::string& due_at);

// A confirmed event (source ai_confirmed) occurring now, titled `content`, its type read from the
// whole `line`. The failures of create_event, unchanged.
Result<CaseEvent> record_chat_event(const std::filesystem::path& root, const std::string& case_id,
                                    const std::string& content, const std::string& line);

}  // namespace keva
