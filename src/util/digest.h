// SHA-256 of files and of streams of bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "error.h"

namespace keva {

struct FileDigest {
  std::string sha256;  // 64 lower-case hexadecimal characters
  uint64_t size_bytes = 0;  // the bytes actually hashed
  bool operator==(const FileDigest&) const = default;
};

// Reads the file from start to end in 64 KiB blocks and hashes it. Io when it cannot be opened
// or read.
Result<FileDigest> sha256_file(const std::filesystem::path& path);

// An incremental SHA-256, for hashing bytes while they are copied.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t size);
  // The digest as lower-case hex; the object is spent afterwards.
  std::string hex_digest();

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
};

// Buffer size of every streamed read.
inline constexpr size_t kFileBlockSize = 65536;

}  // namespace keva
