#include "materials/material_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "util/private_files.h"
#include "util/safe_name.h"
#include "util/text.h"

namespace keva {

namespace {

// Blocks of the copy: large enough to keep system calls rare, small enough to stay in cache.
constexpr size_t kCopyBlockSize = 16 * kFileBlockSize;

// Written bytes are handed to the disk in chunks of this size while the copy goes on, so that
// the final flush finds little left to write.
constexpr uint64_t kWritebackChunk = 16 << 20;
// How far behind the copy the disk may be before the copy waits for it.
constexpr uint64_t kWritebackWindow = 4 * kWritebackChunk;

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

// Blocks for the copy, handed to a helper thread for hashing once written, so that hashing runs
// beside the reads, writes and disk writeback instead of after them. Without a hash it is just
// one buffer.
class BlockPipeline {
 public:
  explicit BlockPipeline(Sha256* hash) : hash_(hash), blocks_(hash ? kBlocks : 1) {
    for (auto& b : blocks_) b.resize(kCopyBlockSize);
    if (hash_) {
      for (size_t i = 0; i < blocks_.size(); ++i) free_.push_back(i);
      worker_ = std::thread([this] { hash_blocks(); });
    }
  }
  ~BlockPipeline() { finish(); }
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // A block that may be filled; waits while every block is still being hashed.
  size_t acquire() {
    if (!hash_) return 0;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty(); });
    size_t index = free_.front();
    free_.pop_front();
    return index;
  }
  char* data(size_t index) { return blocks_[index].data(); }
  // The block's first `size` bytes are written: hash them. A block given back unused has size 0.
  void submit(size_t index, size_t size) {
    if (!hash_) return;
    std::lock_guard lock(mutex_);
    if (size > 0)
      ready_.push_back({index, size});
    else
      free_.push_back(index);
    changed_.notify_all();
  }
  // Waits until every submitted block is hashed.
  void finish() {
    if (!worker_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
      changed_.notify_all();
    }
    worker_.join();
  }

 private:
  static constexpr size_t kBlocks = 8;
  struct Ready {
    size_t index;
    size_t size;
  };
  void hash_blocks() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !ready_.empty() || done_; });
      if (ready_.empty()) return;
      Ready r = ready_.front();
      ready_.pop_front();
      lock.unlock();
      hash_->update(blocks_[r.index].data(), r.size);
      lock.lock();
      free_.push_back(r.index);
      changed_.notify_all();
    }
  }

  Sha256* hash_;
  std::vector<std::vector<char>> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<size_t> free_;
  std::deque<Ready> ready_;
  bool done_ = false;
  std::thread worker_;
};

// Copies `in` to `out` from their current offsets to the end of `in`, feeding every block written
// to `hash` when given (hashed in order, all of it before this returns); returns the bytes copied
// or the errno.
struct CopyResult {
  uint64_t bytes = 0;
  int error = 0;
};
CopyResult copy_fd(int in, int out, Sha256* hash) {
  BlockPipeline pipeline(hash);
  CopyResult result;
  uint64_t written_back = 0;  // bytes before this offset were handed to the disk
  for (;;) {
    if (result.bytes - written_back >= kWritebackChunk) {
      // Start writing this chunk and wait for the one before it: dirty memory stays bounded and
      // the disk works while the copy continues. Only hints; the final fsync decides.
      ::sync_file_range(out, off64_t(written_back), off64_t(result.bytes - written_back), SYNC_FILE_RANGE_WRITE);
      if (written_back >= kWritebackWindow)
        ::sync_file_range(out, off64_t(written_back - kWritebackWindow), off64_t(kWritebackChunk),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      written_back = result.bytes;
    }
    const size_t block = pipeline.acquire();
    char* data = pipeline.data(block);
    ssize_t n = ::read(in, data, kCopyBlockSize);
    if (n < 0 && errno == EINTR) {
      pipeline.submit(block, 0);
      continue;
    }
    if (n <= 0) {
      result.error = n < 0 ? errno : 0;
      pipeline.submit(block, 0);
      break;
    }
    if (int e = write_all(out, data, size_t(n))) {
      result.error = e;
      pipeline.submit(block, 0);
      break;
    }
    pipeline.submit(block, size_t(n));
    result.bytes += uint64_t(n);
  }
  pipeline.finish();
  return result;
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
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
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
  return stat_path(path, st) == 0 && S_ISREG(st.st_mode);
}

int stat_path(const std::filesystem::path& path, struct stat& st) {
  // A name cannot hold NUL: such a text names no file (the system would see only its head).
  if (path.native().find('\0') != std::string::npos) return ENOENT;
  return ::stat(path.c_str(), &st) == 0 ? 0 : errno;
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
  UniqueFd out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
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
