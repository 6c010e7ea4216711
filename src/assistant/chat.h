// The assistant chat: sending one line (answered locally by the interpreter, the points balance
// refreshed from the service afterwards) and reading the in-memory history. The history holds at
// most kChatHistoryLimit messages, is never written to disk, and is shown only while someone is
// logged in.
#pragma once

#include <cstddef>
#include <string>

#include "app_state.h"
#include "error.h"
#include "util/json.h"

namespace keva {

inline constexpr size_t kChatHistoryLimit = 200;

// {"id", "role", "text", "createdAt"}.
Json chat_message_json(const ChatMessage& message);

// Trims the line (blank: Validation "消息不能为空", before any lock); needs a session (else
// Unauthorized "请先登录墨芽助手"); has the interpreter answer it (its failure is the reply and
// nothing is kept); reads the balance with the session's token, every failure of that ignored;
// then appends the user's line and the answer (cutting the history to its last 200 messages) and
// takes the points read into the session, rewriting its file, only when they differ and the
// session still has the token the balance was read with. Replies {"message": the answer's
// ChatMessage, "points": the points read, else the session's, else null}. The lock is held only
// to copy the session and to append: never across the interpreter or the network.
Result<Json> assistant_send(AppState& state, const std::string& text);

// {"messages": the history, oldest first}, or an empty list when nobody is logged in.
Result<Json> assistant_history(AppState& state);

}  // namespace keva
