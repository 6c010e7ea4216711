// The update check: asks the update server whether a newer release exists, remembers a found one
// in the pending update, and describes it as UpdateInfo. Shared by check_update and the background
// check.
#pragma once

#include <optional>
#include <string>

#include "app_state.h"
#include "error.h"
#include "util/json.h"

namespace keva {

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  bool force = false;
};

// {"version", "currentVersion", "notes", "pubDate", "force"}, in this order.
Json update_info_to_json(const UpdateInfo& info);

// The notes after the force rule: leading white space removed, a "[force]" right after it (exact
// case) sets force and leaves the rest trimmed (none when empty); otherwise the notes unchanged.
struct MarkedNotes {
  std::optional<std::string> notes;
  bool force = false;
};
MarkedNotes apply_force_marker(const std::optional<std::string>& notes);

// Runs one check: the key self-check (no network on failure), the updater from the configuration,
// then the server. Nothing newer empties the pending update and gives none; a found release
// replaces it and gives its UpdateInfo. A failure leaves the pending update as it was; its error's
// text is the message (a self-check or update_error_message text).
Result<std::optional<UpdateInfo>> check_for_update(AppHandle& app);

// The command: {"state":"latest"} or {"state":"available","info":UpdateInfo}. Emits no event.
Result<Json> check_update(AppHandle& app);

}  // namespace keva
