// The background update check, started once by the setup hook as a detached task.
#pragma once

#include "app_state.h"

namespace keva {

// The background update check for the whole run. Its waits, checks and "update://available"
// announcements come with the update subsystem; until then it returns at once.
void silent_update_loop(AppHandle& app);

}  // namespace keva
