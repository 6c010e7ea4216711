// The start-up check of who owns and who may write or steer the workspace (see
// check_workspace_owner).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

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
// The mend for a folder or link of another account: the workspace must be somewhere else.
constexpr std::string_view kOwnWorkspaceMend = "请改用自己的工作区文件夹";

// The logs SQLite keeps beside a database and applies to it when it opens it.
constexpr const char* kDatabaseLogs[] = {"-wal", "-shm", "-journal"};

// The refusal of an entry that anyone but this account may write through its mode bits;
// `private_mode` is the chmod that mends it.
AppError open_to_others(const std::string& what, const struct stat& st, const char* private_mode) {
  return AppError::io(fmt::format("{} 可被其他用户写入（权限 {:04o}），请先执行 chmod {} 收紧权限{}", what,
                                  st.st_mode & 07777, private_mode, kNoPermissionsMend));
}

// The refusal of an entry whose ACL lets the named users and groups `writers` write. Taking those
// entries away, or write from the mask, keeps every read grant.
AppError acl_open_to_others(const std::string& what, const std::vector<AclNamedEntry>& writers) {
  std::string entries;
  std::string names;
  for (const AclNamedEntry& entry : writers) {
    const std::string_view kind = entry.group ? "group" : "user";
    const std::string name = entry.group ? group_name(entry.id) : account_name(entry.id);
    entries += fmt::format("{}{}:{}:{}", entries.empty() ? "" : "、", kind, name, entry.perms);
    names += fmt::format("{}{}:{}", names.empty() ? "" : ",", kind.front(), name);
  }
  return AppError::io(fmt::format("{} 的 ACL 允许其他用户写入（{}），请执行 setfacl -x {} 删去{}，或执行 chmod g-w 收回其写入权限",
                                  what, entries, names, writers.size() == 1 ? "该项" : "这些项"));
}

// `text` as one word of a shell command: in single quotes unless it is plain.
std::string shell_word(const std::string& text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
  });
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The refusal for an entry of the workspace (`what`: a folder, the database or one of its logs) at
// `path`, described by `st`, that belongs to another account, or that another account may write:
// others may; a named user or group of its ACL may; or its owning group may, and anyone but this
// account is in it. An ACL that cannot be read may grant anyone what its mask allows.
// `private_mode` is the chmod that mends write by others; `foreign_mend` what to do instead when
// the entry is another account's.
Status check_entry(const std::filesystem::path& path, const struct stat& st, const std::string& what,
                   const char* private_mode, std::string_view foreign_mend = kOwnWorkspaceMend) {
  const uid_t self = ::geteuid();
  if (st.st_uid != self) return AppError::io(fmt::format("{} 不属于当前用户，{}", what, foreign_mend));
  if ((st.st_mode & S_IWOTH) != 0) return open_to_others(what, st, private_mode);
  const std::optional<AclGrants> acl = read_acl_grants(path, st.st_mode);
  if (!acl) return (st.st_mode & S_IWGRP) != 0 ? open_to_others(what, st, private_mode) : Status{};
  std::vector<AclNamedEntry> writers;
  for (const AclNamedEntry& entry : acl->writers)
    if (entry.group ? !group_is_only_account(entry.id, self) : entry.id != self) writers.push_back(entry);
  if (!writers.empty()) return acl_open_to_others(what, writers);
  if (acl->owning_group_writes && !group_is_only_account(st.st_gid, self)) return open_to_others(what, st, private_mode);
  return {};
}

// The workspace folder as the way to it resolved, and the name a refusal gives it ("工作区 …").
struct Workspace {
  std::filesystem::path real;
  std::string what;
};

// The refusal when the way to `what` cannot be looked at, at `blocked`. When a folder of the
// account's own that denies it the search is to blame (one left at mode 000, say), that folder is
// named, with the chmod that opens it to the account again; the workspace folder by its own name.
AppError blocked_way(const std::filesystem::path& blocked, int error, const std::string& what,
                     const Workspace& workspace) {
  const std::filesystem::path folder = blocked.parent_path();
  struct stat st {};
  if (error == EACCES && ::stat(folder.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & S_IXUSR) == 0) {
    const std::string named = folder == workspace.real
                                  ? workspace.what
                                  : fmt::format("{} 的路径中的文件夹 {}", what, path_text(folder));
    return AppError::io(fmt::format("{} 不允许当前用户查看（权限 {:04o}），请执行 chmod u+rwx {}", named,
                                    st.st_mode & 07777, shell_word(path_text(folder))));
  }
  return AppError::io(fmt::format("{} 的路径中的 {} 无法查看（{}），{}", what, path_text(blocked),
                                  io_error(error).detail(), kOwnWorkspaceMend));
}

// `path` followed link by link; the refusal when a link on the way belongs to another account or a
// part of the way cannot be looked at (`what` names the entry the path stands for; `workspace`,
// once resolved, the folder it lies in).
Result<std::filesystem::path> follow_own_links(const std::filesystem::path& path, const std::string& what,
                                               const Workspace& workspace = {}) {
  LinkWalk walk = walk_links(path, ::geteuid());
  if (!walk.blocked.empty()) return blocked_way(walk.blocked, walk.blocked_errno, what, workspace);
  if (walk.foreign_link.empty()) return std::move(walk.path);
  if (walk.foreign_is_path) return AppError::io(fmt::format("{} 是其他用户的符号链接，{}", what, kOwnWorkspaceMend));
  return AppError::io(
      fmt::format("{} 的路径经过其他用户的符号链接 {}，{}", what, path_text(walk.foreign_link), kOwnWorkspaceMend));
}

// Judges the entry at `path` (`private_mode`: 700 for a folder, 600 for a file), the links on the
// way to it included, and gives where it leads. What does not exist passes.
Result<std::filesystem::path> check_path(const std::filesystem::path& path, const std::string& what,
                                         const char* private_mode, const Workspace& workspace) {
  KEVA_ASSIGN_OR_RETURN(std::filesystem::path real, follow_own_links(path, what, workspace));
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) KEVA_TRY(check_entry(real, st, what, private_mode));
  return real;
}

}  // namespace

Status check_workspace_owner(const std::filesystem::path& root) {
  const std::string folder = "工作区 " + path_text(root);
  KEVA_ASSIGN_OR_RETURN(const std::filesystem::path real_root, follow_own_links(root, folder));
  struct stat st {};
  // What is no folder is left to the folder creation to report.
  if (::stat(real_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  KEVA_TRY(check_entry(real_root, st, folder, "700"));

  const Workspace workspace{real_root, folder};
  const std::string database = folder + " 中的 workspace.db";
  KEVA_ASSIGN_OR_RETURN(const std::filesystem::path real_db,
                        check_path(real_root / "workspace.db", database, "600", workspace));
  // Whoever may write the folder of the file the database leads to may put a log beside it. The
  // workspace is the account's own: what has to move is the database, logs and all.
  const std::filesystem::path db_folder = real_db.parent_path();
  if (db_folder != real_root && ::stat(db_folder.c_str(), &st) == 0) {
    const std::string what = fmt::format("{} 所链接的数据库文件夹 {}", database, path_text(db_folder));
    const std::string move = fmt::format(
        "请把数据库文件 {} 连同旁边以它为名的日志文件移到自己的文件夹中，再让 workspace.db 指向新位置", path_text(real_db));
    KEVA_TRY(check_entry(db_folder, st, what, "700", move));
  }
  // SQLite looks for the logs beside that file, named after it.
  for (const char* suffix : kDatabaseLogs) {
    const std::filesystem::path log = real_db.native() + suffix;
    const std::string what = db_folder == real_root
                                 ? fmt::format("{} 中的 {}", folder, path_text(log.filename()))
                                 : fmt::format("{} 的日志 {}", database, path_text(log));
    KEVA_TRY(check_path(log, what, "600", workspace));
  }
  return {};
}

}  // namespace keva
