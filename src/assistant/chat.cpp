/*
 * Runs a chat exchange in three phases. Under the assistant lock it copies the token and points.
 * With the lock released it runs the interpreter and a balance request. Under the lock again it
 * appends both messages and may update the session. Because the lock is dropped in between, the
 * last phase checks the token again to notice a logout or a new login.
 */
#include "assistant/chat.h"

#include "assistant/account_endpoints.h"
#include "assistant/interpreter.h"
#include "assistant/moya_client.h"
#include "assistant/session_file.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace keva {

namespace {

// What a send needs of the session, copied out under the lock.
struct SessionCopy {
  std::string token;
  std::optional<int64_t> points;
};

// The balance read with `token`, or none when anything on the way fails.
std::optional<int64_t> balance_or_none(const std::string& token) {
  // A client that cannot be built counts as a failed read, so the reply falls back to the copied
  // points.
  Result<MoyaClient> client = new_moya_client();
  if (!client.ok()) return std::nullopt;
  Result<std::optional<int64_t>> points = fetch_moya_balance(*client, token);
  return points.ok() ? *points : std::nullopt;
}

void append_capped(std::vector<ChatMessage>& history, ChatMessage message) {
  history.push_back(std::move(message));
  // Erasing from the front keeps the newest messages. At 200 messages, each append removes the
  // oldest one, so one send drops the two oldest.
  if (history.size() > kChatHistoryLimit) history.erase(history.begin(), history.end() - kChatHistoryLimit);
}

ChatMessage new_message(const char* role, std::string text) {
  return ChatMessage{new_record_id(), role, std::move(text), now_timestamp()};
}

}  // namespace

Json chat_message_json(const ChatMessage& m) {
  Json object = Json::object();
  object["id"] = m.id;
  object["role"] = m.role;
  object["text"] = m.text;
  object["createdAt"] = m.created_at;
  return object;
}

Result<Json> assistant_send(AppState& state, const std::string& text) {
  const std::string line = trim(text);
  if (line.empty()) return validation_error("消息不能为空");
  // The lambda returns an empty optional instead of an error, so "not logged in" is decided after
  // the lock is released.
  KEVA_ASSIGN_OR_RETURN(std::optional<SessionCopy> copy,
                        state.assistant_state.with([](AssistantState& a) -> std::optional<SessionCopy> {
                          if (!a.session) return std::nullopt;
                          return SessionCopy{a.session->token, a.session->points};
                        }));
  if (!copy) return AppError::unauthorized("请先登录墨芽助手");

  // The messages are built only after the interpreter succeeds, so a failed answer never reaches
  // the history.
  KEVA_ASSIGN_OR_RETURN(std::string answer, interpret_assistant_message(state.root, line));
  ChatMessage user = new_message("user", line);
  ChatMessage reply = new_message("assistant", std::move(answer));
  const std::optional<int64_t> read = balance_or_none(copy->token);
  const std::optional<int64_t> points = read ? read : copy->points;

  return state.assistant_state.with([&](AssistantState& a) {
    append_capped(a.history, std::move(user));
    // reply is copied, not moved, because it is serialized into the result below.
    append_capped(a.history, reply);
    // A logout or another login since the copy: that session is not the one the points belong to.
    MoyaSession* session = a.session && a.session->token == copy->token ? &*a.session : nullptr;
    // The optionals are compared, so an unchanged balance skips both the timestamp and the file
    // write.
    if (session && points && session->points != points) {
      session->points = points;
      session->updated_at = now_timestamp();
      (void)save_moya_session(state.root, *session);  // the file lags behind memory on failure
    }
    Json result = Json::object();
    result["message"] = chat_message_json(reply);
    result["points"] = points ? Json(*points) : Json(nullptr);
    return result;
  });
}

Result<Json> assistant_history(AppState& state) {
  return state.assistant_state.with([](AssistantState& a) {
    Json messages = Json::array();
    if (a.session)
      for (const ChatMessage& m : a.history) messages.push_back(chat_message_json(m));
    Json result = Json::object();
    result["messages"] = std::move(messages);
    return result;
  });
}

}  // namespace keva
