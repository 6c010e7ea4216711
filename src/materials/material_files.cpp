#include "materials/material_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/safe_name.h"
#include "util/text.h"

namespace keva {

namespace {

// Blocks of the copy: large enough to keep system calls rare, small enough to stay in cache.
constexpr size_t kCopyBlockSize = 16 * kFileBlockSize;

constexpr mode_t kFileMode = 0644;

// Writes all of `data`; the errno on failure.
int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= size_t(n);
  }
  return 0;
}

// Copies `in` to `out` from their current offsets to the end of `in`, feeding every block written
// to `hash` when given; returns the bytes copied or the errno.
struct CopyResult {
  uint64_t bytes = 0;
  int error = 0;
};
CopyResult copy_fd(int in, int out, Sha256* hash) {
  std::vector<char> buffer(kCopyBlockSize);
  CopyResult result;
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      result.error = errno;
      return result;
    }
    if (n == 0) return result;
    if (int e = write_all(out, buffer.data(), size_t(n))) {
      result.error = e;
      return result;
    }
    if (hash) hash->update(buffer.data(), size_t(n));
    result.bytes += uint64_t(n);
  }
}

// Flushes and closes `fd`; the errno of the first failure, or 0.
int flush_and_close(UniqueFd fd) {
  int error = ::fsync(fd.get()) == 0 ? 0 : errno;
  if (::close(fd.release()) != 0 && error == 0) error = errno;
  return error;
}

// Copies `staged` into a newly created `target`; removes the target again on failure.
Status copy_to_new_file(const std::filesystem::path& staged, const std::filesystem::path& target) {
  UniqueFd in(::open(staged.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) return io_error(errno);
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!out) return io_error(errno);
  int error = copy_fd(in.get(), out.get(), nullptr).error;
  int flushed = flush_and_close(std::move(out));
  if (error == 0) error = flushed;
  if (error != 0) {
    remove_quietly(target);
    return io_error(error);
  }
  return {};
}

}  // namespace

bool is_regular_file_at(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string original_name_of(std::string_view path_text) {
  std::string_view name;
  size_t end = path_text.size();
  while (end > 0) {
    size_t start = path_text.rfind('/', end - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view part = path_text.substr(start, end - start);
    if (!part.empty() && part != ".") {
      name = part;
      break;
    }
    end = start == 0 ? 0 : start - 1;
  }
  if (name.empty() || name == ".." || !is_valid_utf8(name)) return std::string(kDefaultFileName);
  return std::string(name);
}

OpenedSource open_regular_file(const std::filesystem::path& path) {
  OpenedSource source;
  if (!is_regular_file_at(path)) {
    source.not_regular = true;
    return source;
  }
  // Non-blocking, so that a FIFO swapped in after the test cannot stall the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    source.not_regular = errno == ENOENT || errno == ENOTDIR;
    source.error = errno;
    return source;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    source.error = errno;
    return source;
  }
  if (!S_ISREG(st.st_mode)) {
    source.not_regular = true;
    return source;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  source.fd = std::move(fd);
  return source;
}

Result<FileDigest> copy_hashing(int source_fd, const std::filesystem::path& staged) {
  UniqueFd out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!out) return io_error(errno);
  Sha256 hash;
  CopyResult copied = copy_fd(source_fd, out.get(), &hash);
  int flushed = flush_and_close(std::move(out));
  int error = copied.error != 0 ? copied.error : flushed;
  if (error != 0) {
    remove_quietly(staged);
    return io_error(error);
  }
  return FileDigest{hash.hex_digest(), copied.bytes};
}

Status install_new_file(const std::filesystem::path& staged, const std::filesystem::path& target) {
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EINVAL || errno == ENOSYS) {
    // The file system cannot rename without replacing: a hard link fails as well when the name
    // is taken.
    if (::link(staged.c_str(), target.c_str()) == 0) {
      remove_quietly(staged);
      return {};
    }
  }
  if (errno == EEXIST) return io_error(EEXIST);
  KEVA_TRY(copy_to_new_file(staged, target));
  remove_quietly(staged);
  return {};
}

Status replace_file(const std::filesystem::path& staged, const std::filesystem::path& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::rmdir(target.c_str()) != 0)
    return io_error(errno);
  if (::rename(staged.c_str(), target.c_str()) != 0) return io_error(errno);
  return {};
}

Status sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return io_error(errno);
  if (::fsync(fd.get()) != 0) return io_error(errno);
  return {};
}

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

}  // namespace keva
