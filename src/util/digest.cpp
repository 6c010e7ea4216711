/*
 * Computes SHA-256 through OpenSSL's EVP interface. Sha256 wraps one digest context behind a
 * private Ctx, so its users need no OpenSSL header, and sha256_file streams a file through it
 * block by block while counting the bytes.
 */
#include "util/digest.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <cerrno>
#include <vector>

#include "util/unique_fd.h"

namespace keva {

struct Sha256::Ctx {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Ctx() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) { EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr); }
Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) { EVP_DigestUpdate(ctx_->md, data, size); }

std::string Sha256::hex_digest() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx_->md, out, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    // Each byte becomes two hex digits, high nibble first: 0xA7 gives "a7".
    hex += kHex[out[i] >> 4];
    hex += kHex[out[i] & 0x0F];
  }
  return hex;
}

Result<FileDigest> sha256_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return io_error(errno);
  Sha256 hash;
  std::vector<char> buffer(kFileBlockSize);
  uint64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A read cut short by a signal is retried; any other failure ends the hash as Io.
      if (errno == EINTR) continue;
      return io_error(errno);
    }
    if (n == 0) break;
    hash.update(buffer.data(), size_t(n));
    total += uint64_t(n);
  }
  return FileDigest{hash.hex_digest(), total};
}

}  // namespace keva
