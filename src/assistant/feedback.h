// Feedback on the application: stored in the workspace first, then sent once to the assistant
// service when someone is logged in. A row is pending until that one try, then submitted or
// failed; nothing ever sends a row again.
#pragma once

#include <optional>
#include <string>

#include "app_state.h"
#include "error.h"
#include "sqlite.h"
#include "util/json.h"

namespace keva {

inline constexpr const char* kFeedbackEntity = "意见反馈";

// One row of the feedback table. A NULL contact reads as "".
struct Feedback {
  std::string id;
  std::string type;  // bug | feature | question | other
  std::string content;
  std::string contact;
  std::string created_at;
  std::optional<std::string> submitted_at;
  std::string submission_status;  // pending | submitted | failed
};

// {"id", "type", "content", "contact", "createdAt", "submittedAt", "submissionStatus"}.
Json write_feedback_json(const Feedback& feedback);

// The row `id`; NotFound 意见反馈; Db.
Result<Feedback> get_feedback(Db& db, const std::string& id);

// Sets the row's status (trimmed; "反馈同步状态不在允许范围内：…" unless pending, submitted or failed)
// and its submission time (NULL when none) and returns the row; NotFound 意见反馈; Db.
Result<Feedback> set_feedback_submission(Db& db, const std::string& id, const std::string& status,
                                         const std::optional<std::string>& submitted_at);

// In this order: opens the workspace (its failure comes before any check); the type trimmed must
// be a code ("反馈类型不在允许范围内：{type}"); the content trimmed 10 to 2000 characters ("反馈内容至少
// 10 个字", "反馈内容最多 2000 个字"); the contact trimmed at most 120 ("联系方式最多 120 个字", empty
// stored as NULL). Stores the row pending and closes the connection. Without a session replies
// synced false. Otherwise (the lock held only to copy the token) builds the client (its failure is
// the reply, the row stays pending), posts {type, content, contact when not empty} with the token
// to /api/feedback, and on a second connection marks the row submitted (now) or failed (no time).
// Replies {"feedback", "synced", "message"} with the row as it now stands.
Result<Json> feedback_submit(AppState& state, const std::string& type, const std::string& content,
                             const std::optional<std::string>& contact);

// Every row, newest first (ties by id, descending).
Result<Json> feedback_list(AppState& state);

}  // namespace keva
