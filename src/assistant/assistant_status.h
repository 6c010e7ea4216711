// AssistantStatus: who is logged in to the assistant, as the page sees it. It never carries the
// access token.
#pragma once

#include <optional>

#include "app_state.h"
#include "util/json.h"

namespace keva {

// {"loggedIn", "phone", "nickname", "points"} in this order: the session's values, or false, "",
// "" and null when nobody is logged in. Points are null when the session has none.
Json write_assistant_status_json(const std::optional<MoyaSession>& session);

}  // namespace keva
