/*
 * Checks a downloaded release and puts it in place of the running executable with plain system
 * calls. The header and ownership checks run before anything is written. replace_executable then
 * stages the new file beside the old one, keeps the old file under a second name and renames the
 * new file over it. RemovedUnlessKept removes any staging names that an early return leaves
 * behind.
 */
#include "updater/self_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "updater/updater.h"
#include "util/unique_fd.h"

namespace keva {

namespace {

constexpr const char* kUpdateElsewhere = "，不能自动更新；请用安装它的方式（例如系统的软件包管理器）更新，或手工下载安装新版本";

AppError failed(const std::string& detail) { return update_failure(UpdaterErrorKind::Other, detail); }

AppError failed_errno(const std::string& what, int err) { return failed(what + "：" + std::strerror(err)); }

uint16_t read_u16_le(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The ELF machine number of the CPU this program was built for.
uint16_t this_machine() {
  const std::optional<std::string> arch = build_arch();
  if (arch == "x86_64") return 62;    // EM_X86_64
  if (arch == "aarch64") return 183;  // EM_AARCH64
  return 0;
}

Status check_owned_and_writable(const std::filesystem::path& path, const char* what) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed_errno(std::string("找不到") + what + " " + path.native(), errno);
  // Ownership is compared with the effective user, and the write test also uses effective IDs
  // (AT_EACCESS), so both match the identity the later rename runs as.
  if (st.st_uid != ::geteuid()) return failed(std::string(what) + " " + path.native() + " 不属于当前用户" + kUpdateElsewhere);
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return failed(std::string(what) + " " + path.native() + " 不可写（" + std::strerror(errno) + "）" + kUpdateElsewhere);
  return {};
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed_errno("写入新版本失败", errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// A file removed when the owner goes, unless kept.
class RemovedUnlessKept {
 public:
  explicit RemovedUnlessKept(std::filesystem::path path) : path_(std::move(path)) {}
  RemovedUnlessKept(const RemovedUnlessKept&) = delete;
  RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
  ~RemovedUnlessKept() {
    if (!kept_) ::unlink(path_.c_str());
  }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

}  // namespace

Status check_executable_for_this_machine(std::string_view bytes) {
  // Offsets come from the 64-byte ELF64 header: the class at 4, the byte order at 5, the type at
  // 16 (2 is a fixed-address executable, 3 a position-independent one) and the machine at 18.
  const bool elf = bytes.size() >= 64 && bytes.starts_with("\x7f" "ELF") && bytes[4] == 2 /* 64-bit */ &&
                   bytes[5] == 1 /* little-endian */;
  const uint16_t type = elf ? read_u16_le(bytes, 16) : 0;
  if (!elf || (type != 2 && type != 3) || read_u16_le(bytes, 18) != this_machine())
    return failed("下载到的文件不是这台电脑可以运行的程序");
  return {};
}

Status check_replaceable(const std::filesystem::path& exe) {
  struct stat st {};
  // lstat is used instead of stat, so a symbolic link at exe is not a regular file and is refused
  // rather than followed.
  if (::lstat(exe.c_str(), &st) != 0) return failed_errno("找不到正在运行的程序文件 " + exe.native(), errno);
  if (!S_ISREG(st.st_mode)) return failed("正在运行的程序 " + exe.native() + " 不是普通文件" + kUpdateElsewhere);
  KEVA_TRY(check_owned_and_writable(exe, "程序文件"));
  // The folder must be writable too, because the staged file, the link and both renames create or
  // replace names in it.
  return check_owned_and_writable(exe.parent_path(), "程序所在的文件夹");
}

Status replace_executable(const std::filesystem::path& exe, std::string_view bytes) {
  const std::filesystem::path dir = exe.parent_path();
  const std::string name = exe.filename().native();
  // A dot-prefixed name beside exe keeps the staged file on the same file system, so the final
  // rename is a single atomic step. mkostemp fills in the six X characters in place.
  std::string pattern = (dir / ("." + name + ".update-XXXXXX")).native();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return failed_errno("无法在 " + dir.native() + " 中写入新版本", errno);
  const std::filesystem::path staged = pattern;
  RemovedUnlessKept staged_guard(staged);
  KEVA_TRY(write_all(fd.get(), bytes));
  // The mode before the flush, so that what reaches the disk is already executable.
  if (::fchmod(fd.get(), 0755) != 0) return failed_errno("设置新版本的权限失败", errno);
  if (::fsync(fd.get()) != 0) return failed_errno("写入新版本失败", errno);
  fd.reset();

  // The old version stays beside it: a second name for the running file, put in place in one step.
  const std::filesystem::path previous_staged = staged.native() + ".previous";
  RemovedUnlessKept previous_guard(previous_staged);
  // This is a hard link to the running file's inode. It is made under a staging name first, so
  // that an existing {name}.previous is replaced only by the atomic rename that follows.
  if (::link(exe.c_str(), previous_staged.c_str()) != 0) return failed_errno("保留旧版本失败", errno);
  if (::rename(previous_staged.c_str(), (dir / (name + ".previous")).c_str()) != 0)
    return failed_errno("保留旧版本失败", errno);
  // After the rename the staging name no longer exists, so there is nothing left for the guard to
  // remove.
  previous_guard.keep();

  // Processes already running the old file keep its inode, which also stays reachable as
  // {name}.previous.
  if (::rename(staged.c_str(), exe.c_str()) != 0) return failed_errno("替换程序文件失败", errno);
  staged_guard.keep();
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) (void)::fsync(folder.get());
  return {};
}

}  // namespace keva
