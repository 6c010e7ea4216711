#include "util/private_files.h"

#include <sys/stat.h>

#include <cerrno>

namespace keva {

Result<bool> create_private_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return false;
  const std::filesystem::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) KEVA_TRY(create_private_folders(parent));
  if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0) return true;
  const int error = errno;
  if (error != EEXIST) return io_error(error);
  // Made meanwhile by someone else (a folder now), or a file in the way.
  if (std::filesystem::is_directory(folder, ec)) return false;
  return io_error(ENOTDIR);
}

}  // namespace keva
