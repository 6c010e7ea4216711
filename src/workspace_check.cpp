// The start-up check of who owns and who may write or steer the workspace (see
// check_workspace_owner).
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "setup.h"
#include "util/accounts.h"
#include "util/acl.h"
#include "util/link_walk.h"
#include "util/paths.h"

namespace keva {

namespace {

// The mend for a folder or file that others may write, where chmod cannot help.
constexpr std::string_view kNoPermissionsMend =
    "；所在文件系统不保存权限时（如 NTFS、以 0777 挂载的网络共享），请改用主目录下的工作区文件夹";

// The logs SQLite keeps beside a database and applies to it when it opens it.
constexpr const char* kDatabaseLogs[] = {"-wal", "-shm", "-journal"};

// Whether an account other than this one may write the entry at `path`: others may; or its group
// bits allow write and they are an ACL's mask, which named users and groups reach, or the group
// is not this account's alone.
bool others_may_write(const std::filesystem::path& path, const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  if ((st.st_mode & S_IWGRP) == 0) return false;
  return has_extended_acl(path) || !group_is_only_account(st.st_gid, ::geteuid());
}

// `path` followed link by link; the refusal when a link on the way belongs to another account
// (`what` names the entry the path stands for).
Result<std::filesystem::path> follow_own_links(const std::filesystem::path& path, const std::string& what) {
  LinkWalk walk = walk_links(path, ::geteuid());
  if (walk.foreign_link.empty()) return std::move(walk.path);
  if (walk.foreign_is_path) return AppError::io(what + " 是其他用户的符号链接，请改用自己的工作区文件夹");
  return AppError::io(fmt::format("{} 的路径经过其他用户的符号链接 {}，请改用自己的工作区文件夹", what,
                                  path_text(walk.foreign_link)));
}

// The refusal for an entry of the workspace (`what`: the folder, its database or one of its logs)
// at `path`, described by `st`, that belongs to another account or that another account may write;
// `private_mode` is the chmod that mends it.
Status check_entry(const std::filesystem::path& path, const struct stat& st, const std::string& what,
                   const char* private_mode) {
  if (st.st_uid != ::geteuid()) return AppError::io(what + " 不属于当前用户，请改用自己的工作区文件夹");
  if (others_may_write(path, st))
    return AppError::io(fmt::format("{} 可被其他用户写入（权限 {:04o}），请先执行 chmod {} 收紧权限{}", what,
                                    st.st_mode & 07777, private_mode, kNoPermissionsMend));
  return {};
}

// Judges the file at `path` (the database or a log), the links on the way to it included, and
// gives where it leads. A file that does not exist passes.
Result<std::filesystem::path> check_file(const std::filesystem::path& path, const std::string& what) {
  KEVA_ASSIGN_OR_RETURN(std::filesystem::path real, follow_own_links(path, what));
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) KEVA_TRY(check_entry(real, st, what, "600"));
  return real;
}

}  // namespace

Status check_workspace_owner(const std::filesystem::path& root) {
  const std::string folder = "工作区 " + path_text(root);
  KEVA_ASSIGN_OR_RETURN(const std::filesystem::path real_root, follow_own_links(root, folder));
  struct stat st {};
  // What cannot be looked at, or is no folder, is left to the folder creation to report.
  if (::stat(real_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  KEVA_TRY(check_entry(real_root, st, folder, "700"));

  const std::string database = folder + " 中的 workspace.db";
  KEVA_ASSIGN_OR_RETURN(const std::filesystem::path real_db, check_file(real_root / "workspace.db", database));
  // SQLite looks for the logs beside the file the database's links lead to.
  for (const char* suffix : kDatabaseLogs) {
    const std::filesystem::path log = real_db.native() + suffix;
    const std::string what = log.parent_path() == real_root ? database + suffix
                                                             : fmt::format("{} 的日志 {}", database, path_text(log));
    KEVA_TRY(check_file(log, what));
  }
  return {};
}

}  // namespace keva
