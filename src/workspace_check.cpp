// The start-up check of who owns and who may write the workspace (see check_workspace_owner).
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "setup.h"
#include "util/accounts.h"
#include "util/paths.h"

namespace keva {

namespace {

// The mend for a folder or file that others may write, where chmod cannot help.
constexpr std::string_view kNoPermissionsMend =
    "；所在文件系统不保存权限时（如 NTFS、以 0777 挂载的网络共享），请改用主目录下的工作区文件夹";

// Whether an account other than this one may write the entry: others may, or its group may and
// the group is not this account's alone.
bool others_may_write(const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) return true;
  return (st.st_mode & S_IWGRP) != 0 && !group_is_only_account(st.st_gid, ::geteuid());
}

// Whether the root path, or a link it leads through at its last component, is a symbolic link of
// an account other than this one and root: that account could point it elsewhere at any time.
bool is_foreign_link(std::filesystem::path path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();  // "ws/" would follow the link
  path = text;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return true;
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return false;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return false;  // a loop: the folder creation reports it
}

// The refusal for an entry of the workspace (`what`: the folder, or its database) that belongs to
// another account or that another account may write; `private_mode` is the chmod that mends it.
Status check_entry(const struct stat& st, const std::string& what, const char* private_mode) {
  if (st.st_uid != ::geteuid()) return AppError::io(what + " 不属于当前用户，请改用自己的工作区文件夹");
  if (others_may_write(st))
    return AppError::io(fmt::format("{} 可被其他用户写入（权限 {:04o}），请先执行 chmod {} 收紧权限{}", what,
                                    st.st_mode & 07777, private_mode, kNoPermissionsMend));
  return {};
}

}  // namespace

Status check_workspace_owner(const std::filesystem::path& root) {
  const std::string folder = "工作区 " + path_text(root);
  if (is_foreign_link(root)) return AppError::io(folder + " 是其他用户的符号链接，请改用自己的工作区文件夹");
  struct stat st {};
  // What cannot be looked at, or is no folder, is left to the folder creation to report.
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  KEVA_TRY(check_entry(st, folder, "700"));
  if (::stat((root / "workspace.db").c_str(), &st) != 0) return {};
  return check_entry(st, folder + " 中的 workspace.db", "600");
}

}  // namespace keva
