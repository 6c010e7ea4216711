#include "setup.h"

#include <cstdio>
#include <cstdlib>

#include "app_identity.h"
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

Status create_workspace_folders(const std::filesystem::path& root) {
  for (const std::filesystem::path& folder :
       {root, root / "attachments", root / "exports", root / "recovery" / "staging"}) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec && !std::filesystem::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return io_error(ec);
  }
  return {};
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

void fatal_stop(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace keva
