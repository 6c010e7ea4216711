/*
 * Checks a release file against its minisign signature with OpenSSL's Ed25519. read_signature_file
 * splits the base64 signature text into its parts. signature_holds matches the key id against the
 * configured key from updater_public_key. It then verifies the file signature, over the bytes
 * themselves or over their BLAKE2b-512 for "ED", and then the global signature over that signature
 * plus the trusted comment. Every failure collapses into one false and so into the single
 * Signature message.
 */
#include "updater/signature.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

#include "updater/pubkey.h"
#include "updater/updater.h"
#include "util/base64.h"
#include "util/text.h"

namespace keva {

namespace {

// These are the minisign layout sizes: the public key is algorithm, key id and key (42 bytes), and
// the signature line is algorithm, key id and signature (74 bytes).
constexpr size_t kAlgBytes = 2, kKeyIdBytes = 8, kSigBytes = 64, kKeyBytes = 32;
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

struct SignatureFile {
  std::string algorithm;  // "Ed" or "ED"
  std::string key_id;
  std::string signature;
  std::string trusted_comment;
  std::string global_signature;
};

// The lines of `text` at LF, each without a CR before its break.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<SignatureFile> read_signature_file(std::string_view encoded) {
  std::optional<std::string> text = decode_base64_strict(encoded);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::vector<std::string_view> lines = lines_of(*text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
    return std::nullopt;
  std::optional<std::string> sig = decode_base64_strict(lines[1]);
  std::optional<std::string> global = decode_base64_strict(lines[3]);
  if (!sig || sig->size() != kAlgBytes + kKeyIdBytes + kSigBytes || !global || global->size() != kSigBytes)
    return std::nullopt;
  SignatureFile file;
  file.algorithm = sig->substr(0, kAlgBytes);
  file.key_id = sig->substr(kAlgBytes, kKeyIdBytes);
  file.signature = sig->substr(kAlgBytes + kKeyIdBytes);
  // The prefix and its space are dropped, and the rest is the exact text that the global signature
  // is checked over together with the signature.
  file.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  file.global_signature = std::move(*global);
  if (file.algorithm != "Ed" && file.algorithm != "ED") return std::nullopt;
  return file;
}

bool ed25519_verifies(std::string_view public_key, std::string_view signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // Ed25519 in OpenSSL is one-shot, so no digest is named and EVP_DigestVerify takes the whole
  // message. A public key that is not 32 bytes long makes key creation fail, and the check returns
  // false.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(digest), size);
}

bool signature_holds(std::string_view data, std::string_view encoded, const std::string& pubkey_setting) {
  std::optional<std::string> key = updater_public_key(pubkey_setting);
  std::optional<SignatureFile> sig = read_signature_file(encoded);
  if (!key || !sig) return false;
  // In the 42 key bytes, the key id sits at offset 2 and the Ed25519 key at offset 10.
  const std::string key_id = key->substr(kAlgBytes, kKeyIdBytes);
  const std::string public_key = key->substr(kAlgBytes + kKeyIdBytes, kKeyBytes);
  if (sig->key_id != key_id) return false;
  std::optional<std::string> prehashed;
  // The assignment inside the condition sets prehashed only for "ED", and that decides which
  // message is verified below.
  if (sig->algorithm == "ED" && !(prehashed = blake2b512(data))) return false;
  if (!ed25519_verifies(public_key, sig->signature, prehashed ? std::string_view(*prehashed) : data)) return false;
  return ed25519_verifies(public_key, sig->global_signature, sig->signature + sig->trusted_comment);
}

}  // namespace

Status verify_release_signature(std::string_view data, std::string_view signature, const std::string& pubkey_setting) {
  if (!signature_holds(data, signature, pubkey_setting)) return update_failure(UpdaterErrorKind::Signature);
  return {};
}

}  // namespace keva
