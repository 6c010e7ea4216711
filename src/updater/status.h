// The update status command: whether automatic updating can work in this build, without any
// network access.
#pragma once

#include "app_state.h"
#include "util/json.h"

namespace keva {

// {"currentVersion", "endpoints" (the configured templates that are strings, in order),
// "available" (the key self-check passes), "blockedReason" (its message, else null)}. Never fails.
Json update_status(AppHandle& app);

}  // namespace keva
