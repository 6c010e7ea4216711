// The workspace commands: where the workspace lies and how much it holds, and showing its folders.
#pragma once

#include <filesystem>

#include "app_state.h"
#include "error.h"
#include "sqlite.h"
#include "util/json.h"

namespace keva {

// Number of tasks whose status is exactly open (of archived cases too). Db on failure.
Result<int64_t> count_open_tasks(Db& db);

// The WorkspaceInfo record: the four paths, the schema version, the four counts, the version and
// offline flag, keys in that order. Db when a query fails.
Result<Json> load_workspace_info(Db& db, const std::filesystem::path& root);

// Opens the workspace connection and replies with WorkspaceInfo.
Result<Json> workspace_info(AppState& state);

// Shows the folder of `kind` (workspace, attachments or exports, compared exactly), created if
// missing, with the desktop's opener; replies with its path. Validation "未知的工作区目录类型" for
// another kind, Io when it cannot be created, Internal "打开目录失败：…" when the opener cannot start.
Result<std::string> workspace_open(AppState& state, const std::string& kind);

}  // namespace keva
