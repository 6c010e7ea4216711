/*
 * Saves one feedback entry in the workspace's feedback table and then tries once to send it to the
 * assistant service. feedback_submit validates and inserts the row on a connection it closes right
 * away. It then copies the session token under the assistant-state lock and posts the row without
 * holding either, and records the outcome on a fresh connection. read_feedback_row and
 * write_feedback_json are the single mapping from a row to a struct and from a struct to a reply,
 * shared by the submit, get and list paths.
 */
#include "assistant/feedback.h"

#include <fmt/format.h>

#include "assistant/envelope.h"
#include "assistant/moya_client.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/validate.h"
#include "workspace_db.h"

namespace keva {

namespace {

// Both SELECTs use this column order, and read_feedback_row reads by these positions, so the two
// must change together.
constexpr const char* kColumns = "id, type, content, contact, created_at, submitted_at, submission_status";
constexpr size_t kContentMin = 10;
constexpr size_t kContentMax = 2000;
constexpr size_t kContactMax = 120;

Result<Feedback> read_feedback_row(const Stmt& row) {
  // The lowercase letters sit at columns 3 and 5 (contact, submitted_at), the two columns read
  // with opt_text below.
  KEVA_TRY(row.check_shape("TTTtTtT"));
  // A NULL contact becomes "", while submitted_at stays optional and so reaches JSON as null.
  return Feedback{row.text(0),      row.text(1), row.text(2),     row.opt_text(3).value_or(""),
                  row.text(4),      row.opt_text(5), row.text(6)};
}

// Posts the stored row to the service with `token`; the service's answer beyond success is unused.
Status send_feedback(MoyaClient& client, const std::string& token, const Feedback& feedback) {
  // The body is built from the row as stored, so the service gets the trimmed type and content.
  nlohmann::json body = {{"type", feedback.type}, {"content", feedback.content}};
  // An empty contact is left out of the body rather than sent as "".
  if (!feedback.contact.empty()) body["contact"] = feedback.contact;
  KEVA_ASSIGN_OR_RETURN(MoyaResponse response, client.post_json("/api/feedback", body, token));
  // Any refusal, HTTP error or malformed body becomes this Status, and its message starts with the
  // label; a successful value is dropped.
  KEVA_TRY(read_moya_envelope(response, "提交意见反馈"));
  return {};
}

Result<Json> submit_result(const Feedback& feedback, bool synced, const std::string& message) {
  Json result = Json::object();
  result["feedback"] = write_feedback_json(feedback);
  result["synced"] = synced;
  result["message"] = message;
  return result;
}

}  // namespace

Json write_feedback_json(const Feedback& f) {
  Json object = Json::object();
  object["id"] = f.id;
  object["type"] = f.type;
  object["content"] = f.content;
  object["contact"] = f.contact;
  object["createdAt"] = f.created_at;
  // A row not yet submitted, and one marked failed, reply null here.
  object["submittedAt"] = f.submitted_at ? Json(*f.submitted_at) : Json(nullptr);
  object["submissionStatus"] = f.submission_status;
  return object;
}

Result<Feedback> get_feedback(Db& db, const std::string& id) {
  // Only the constant column list is spliced into the SQL; the id is bound as a parameter.
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, fmt::format("SELECT {} FROM feedback WHERE id = ?1", kColumns)));
  stmt.bind(1, id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return AppError::not_found(kFeedbackEntity, id);
  return read_feedback_row(stmt);
}

Result<Feedback> set_feedback_submission(Db& db, const std::string& id, const std::string& status,
                                         const std::optional<std::string>& submitted_at) {
  const std::string trimmed = trim(status);
  // The status is checked before anything is prepared, so an invalid status leaves the row
  // untouched.
  KEVA_TRY(require_one_of("反馈同步状态", trimmed, {"pending", "submitted", "failed"}));
  KEVA_ASSIGN_OR_RETURN(Stmt stmt,
                        Stmt::prepare(db, "UPDATE feedback SET submission_status = ?2, submitted_at = ?3 WHERE id = ?1"));
  stmt.bind(1, id).bind(2, trimmed).bind(3, submitted_at);
  KEVA_TRY(stmt.run());
  // Zero changed rows means no row has this id, which holds only because nothing else runs on this
  // connection between run and changes.
  if (db.changes() == 0) return AppError::not_found(kFeedbackEntity, id);
  // The row is read back so the reply shows exactly what was stored.
  return get_feedback(db, id);
}

Result<Json> feedback_submit(AppState& state, const std::string& type, const std::string& content,
                             const std::optional<std::string>& contact) {
  Feedback stored;
  {
    KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
    const std::string trimmed_type = trim(type);
    KEVA_TRY(require_one_of("反馈类型", trimmed_type, {"bug", "feature", "question", "other"}));
    const std::string trimmed_content = trim(content);
    const size_t length = char_count(trimmed_content);
    // For example, content "  too short " trims to 9 characters and is refused here; nothing is
    // inserted.
    if (length < kContentMin) return validation_error(fmt::format("反馈内容至少 {} 个字", kContentMin));
    if (length > kContentMax) return validation_error(fmt::format("反馈内容最多 {} 个字", kContentMax));
    const std::string trimmed_contact = trim(contact.value_or(""));
    if (char_count(trimmed_contact) > kContactMax) return validation_error(fmt::format("联系方式最多 {} 个字", kContactMax));

    const std::string id = new_record_id();
    KEVA_ASSIGN_OR_RETURN(Stmt insert, Stmt::prepare(db,
                                                     "INSERT INTO feedback (id, type, content, contact, created_at, "
                                                     "submitted_at, submission_status) VALUES (?1, ?2, ?3, ?4, ?5, NULL, ?6)"));
    insert.bind(1, id).bind(2, trimmed_type).bind(3, trimmed_content);
    // An empty optional binds NULL, which read_feedback_row turns back into "".
    insert.bind(4, trimmed_contact.empty() ? std::optional<std::string>() : trimmed_contact);
    insert.bind(5, now_timestamp()).bind(6, "pending");
    KEVA_TRY(insert.run());
    // Reading the row back gives the network step the stored values and the real created_at.
    KEVA_ASSIGN_OR_RETURN(stored, get_feedback(db, id));
  }  // no connection is held across the request

  // The lambda copies the token out, so the network request below runs without the assistant lock.
  KEVA_ASSIGN_OR_RETURN(std::optional<std::string> token,
                        state.assistant_state.with([](AssistantState& a) -> std::optional<std::string> {
                          if (!a.session) return std::nullopt;
                          return a.session->token;
                        }));
  if (!token) return submit_result(stored, false, "反馈已保存到本地（未登录墨芽助手，未同步到服务端）");

  KEVA_ASSIGN_OR_RETURN(MoyaClient client, new_moya_client());
  // The outcome is kept rather than returned, so a failed send is recorded on the row instead of
  // ending the call.
  const Status sent = send_feedback(client, *token, stored);

  // If this connection fails to open, that error is returned and the row stays pending even though
  // the send already happened.
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  if (sent.ok()) {
    KEVA_ASSIGN_OR_RETURN(Feedback done, set_feedback_submission(db, stored.id, "submitted", now_timestamp()));
    return submit_result(done, true, "反馈已提交并同步到墨芽助手");
  }
  KEVA_ASSIGN_OR_RETURN(Feedback failed, set_feedback_submission(db, stored.id, "failed", std::nullopt));
  // The reply's message carries the send error's display text, while the row records no time.
  return submit_result(failed, false, "反馈已保存到本地，同步失败：" + sent.error().display());
}

Result<Json> feedback_list(AppState& state) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(Stmt stmt,
                        Stmt::prepare(db, fmt::format("SELECT {} FROM feedback ORDER BY created_at DESC, id DESC", kColumns)));
  Json list = Json::array();
  for (;;) {
    // A failing step or row ends the listing with that error, and the rows gathered so far are
    // discarded.
    KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) break;
    KEVA_ASSIGN_OR_RETURN(Feedback feedback, read_feedback_row(stmt));
    list.push_back(write_feedback_json(feedback));
  }
  return list;
}

}  // namespace keva
