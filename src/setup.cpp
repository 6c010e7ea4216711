/*
 * Runs the workspace steps of start-up. The root comes from KEVA_WORKSPACE or the XDG data folder.
 * Its folders are made private between two owner checks. claim_staging takes an exclusive flock on
 * recovery/staging and then deletes leftover copies; it needs the staging folder that
 * create_workspace_folders makes, or the open fails and no lock is returned. prepare_workspace_db
 * migrates the database and records the first start.
 */
#include "setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app_identity.h"
#include "util/ids.h"
#include "util/paths.h"
#include "util/private_files.h"
#include "util/text.h"
#include "util/time.h"
#include "workspace_db.h"

namespace keva {

std::optional<std::string> env_setting(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw || !is_valid_utf8(raw)) return std::nullopt;
  std::string value = trim(raw);
  if (value.empty()) return std::nullopt;
  return value;
}

Result<std::filesystem::path> local_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and the search falls through to HOME; an empty HOME is
  // ignored too.
  if (xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
  return AppError::internal("unknown path");
}

Result<std::filesystem::path> resolve_workspace_root() {
  if (auto value = env_setting("KEVA_WORKSPACE")) return std::filesystem::path(*value);
  KEVA_ASSIGN_OR_RETURN(std::filesystem::path data, local_data_dir());
  return data / "workspace";
}

Status create_workspace_folders(const std::filesystem::path& root, const std::function<void()>& before_making) {
  // The second check below catches a root that another account made, or replaced with a link,
  // after this first check.
  KEVA_TRY(check_workspace_owner(root));
  if (before_making) before_making();
  KEVA_TRY(create_private_folders(root));
  KEVA_TRY(check_workspace_owner(root));
  for (const std::filesystem::path& folder : {root / "attachments", root / "exports", staging_dir(root)})
    KEVA_TRY(create_private_folders(folder));
  return {};
}

namespace {

// Whether a staging entry's name is one that archiving or relocation gives its copies.
bool is_staged_copy_name(std::string_view name) {
  for (std::string_view suffix : {std::string_view(".part"), std::string_view(".relocate")})
    if (name.ends_with(suffix) && is_record_id(name.substr(0, name.size() - suffix.size()))) return true;
  return false;
}

}  // namespace

StagingLock claim_staging(const std::filesystem::path& root) {
  const std::filesystem::path staging = staging_dir(root);
  UniqueFd fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // LOCK_NB makes a lock held elsewhere fail at once instead of waiting; the lock is then empty
  // and nothing is deleted.
  if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {};
  std::error_code ec;
  // An error while listing ends the sweep early without a failure, and unlink errors are ignored.
  for (std::filesystem::directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    struct stat st {};
    // Looked up through the locked folder's descriptor without following links, so a symbolic link
    // or folder named like a copy is not a regular file and is kept.
    if (!is_staged_copy_name(name) || ::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    ::unlinkat(fd.get(), name.c_str(), 0);
  }
  // The lock lasts as long as this descriptor stays open.
  return {std::move(fd)};
}

Status prepare_workspace_db(const std::filesystem::path& root) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(root));
  KEVA_TRY(migrate_workspace_db(db));
  KEVA_ASSIGN_OR_RETURN(Stmt insert,
                        Stmt::prepare(db, "INSERT OR IGNORE INTO app_meta (key, value) VALUES ('initialized_at', ?1)"));
  insert.bind(1, now_timestamp());
  return insert.run();
}

std::string setup_failure_text(std::string_view cause) {
  return "Failed to setup app: error encountered during setup hook: " + std::string(cause);
}

}  // namespace keva
