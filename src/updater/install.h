// The install command: download the pending release, verify it, put it in place of the running
// executable and restart into it.
#pragma once

#include "app_state.h"
#include "error.h"
#include "util/json.h"

namespace keva {

// In order: the key self-check; a copy of the pending update ("没有待安装的更新，请先点「检查更新」"
// when there is none); the download with its progress events; the signature check against the
// configured key; the check that the file is an executable for this machine; the check that the
// running executable and its folder are the user's and writable; the replacement; the restart
// request (after which nothing reaches the page). Resolves with null once the restart is
// requested. Every failure is its message text and leaves the disk and the pending update as they
// were. One replacement at a time: a second install waits for the first one's, and once a restart
// is requested it replaces nothing more.
Result<Json> install_update(AppHandle& app);

}  // namespace keva
