/*
 * Answers the two workspace commands: one reports where the workspace lies and how much its
 * database holds, the other shows one of its folders with the desktop's opener. workspace_info
 * opens a fresh connection on each call and hands it to load_workspace_info, which runs five
 * queries in turn and returns the first failure. workspace_open maps the kind to a folder, creates
 * it, then starts the opener and replies with the folder's path.
 */
#include "commands/workspace.h"

#include "app_identity.h"
#include "util/paths.h"
#include "util/private_files.h"
#include "util/process.h"
#include "workspace_db.h"

namespace keva {

Result<int64_t> count_open_tasks(Db& db) {
  return db.query_int("SELECT COUNT(*) FROM task_deadlines WHERE status = 'open'");
}

Result<Json> load_workspace_info(Db& db, const std::filesystem::path& root) {
  KEVA_ASSIGN_OR_RETURN(int64_t schema_version, db.query_int("PRAGMA user_version"));
  KEVA_ASSIGN_OR_RETURN(int64_t cases, db.query_int("SELECT COUNT(*) FROM cases"));
  KEVA_ASSIGN_OR_RETURN(int64_t events, db.query_int("SELECT COUNT(*) FROM case_events"));
  KEVA_ASSIGN_OR_RETURN(int64_t materials, db.query_int("SELECT COUNT(*) FROM materials"));
  KEVA_ASSIGN_OR_RETURN(int64_t open_tasks, count_open_tasks(db));
  Json info = Json::object();
  info["rootPath"] = path_text(root);
  info["dbPath"] = path_text(root / "workspace.db");
  info["attachmentsPath"] = path_text(root / "attachments");
  info["exportsPath"] = path_text(root / "exports");
  info["schemaVersion"] = schema_version;
  info["caseCount"] = cases;
  info["eventCount"] = events;
  info["materialCount"] = materials;
  info["openTaskCount"] = open_tasks;
  info["appVersion"] = kAppVersion;
  info["offline"] = true;
  return info;
}

Result<Json> workspace_info(AppState& state) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  return load_workspace_info(db, state.root);
}

Result<std::string> workspace_open(AppState& state, const std::string& kind) {
  std::filesystem::path folder;
  if (kind == "workspace") {
    folder = state.root;
  } else if (kind == "attachments") {
    folder = state.root / "attachments";
  } else if (kind == "exports") {
    folder = state.root / "exports";
  } else {
    return validation_error("未知的工作区目录类型");
  }
  // The folder is made before the opener starts, so the opener is never handed a missing path; a
  // failure here returns before anything is spawned.
  KEVA_TRY(create_private_folders(folder));
  if (Status started = spawn_detached(explorer_open_command(folder)); !started.ok())
    return AppError::internal("打开目录失败：" + started.error().detail());
  return path_text(folder);
}

}  // namespace keva
