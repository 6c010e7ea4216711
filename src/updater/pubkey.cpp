/*
 * Decides whether the configured update-signing key is a usable minisign public key, and turns
 * that verdict into either a message or the key bytes. read_public_key makes the one pass: trim,
 * strict base64 decode to a UTF-8 key file, a comment line and a key line, then size and prefix
 * checks. check_updater_pubkey keeps only its message and updater_public_key only its bytes, so
 * the two always agree. The configuration readers never fail; a missing setting comes back as the
 * empty text, which reads as not configured.
 */
#include "updater/pubkey.h"

#include <string_view>
#include <vector>

#include "util/base64.h"
#include "util/text.h"

namespace keva {

const char* const kPubkeyNotConfigured =
    "更新签名公钥未配置，自动更新不可用。这份安装包在打包时没有填入更新签名公钥（config/app-config.json 的 "
    "plugins.updater.pubkey），因此无法验证下载到的安装包是不是发布方签的——在这种状态下装更新，"
    "等同于直接运行来路不明的程序，所以已经拦下。请联系发布方补齐公钥后重新出包；期间请手工下载新版本安装。";

const char* const kPubkeyUnusable =
    "更新签名公钥填了，但不是一把可用的 minisign 公钥，自动更新不可用。常见原因：填成了占位符、"
    "复制时漏了一行、或者填的是密钥生成命令输出里的另一段。公钥应当是 .pub 文件整个文件内容的 base64。"
    "请联系发布方核对后重新出包。";

const char* const kPubkeyIsSecretKey =
    "更新签名配置里填的是**私钥**，不是公钥，已拒绝启用自动更新。minisign 签名工具生成的私钥文件和公钥文件"
    "长得几乎一样（都是「untrusted comment: …」+ 一行 base64），出包用的签名私钥环境变量 "
    "KEVA_UPDATE_SIGNING_KEY 和公钥配置 plugins.updater.pubkey 的取值方式也完全相同（整个文件内容做 "
    "base64），所以两者粘反是出包时最常见的事故。⚠️ "
    "如果这份包已经发出去过，这把私钥就等同于已经泄露：请立即作废该密钥对、重新生成、"
    "并用新私钥重签所有仍在分发的版本，不要只改配置重新出包。";

namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment:";
constexpr size_t kPublicKeyBytes = 42;  // "Ed", 8-byte key id, 32-byte Ed25519 key

// The lines of `text` split at LF (a CR right before the LF belongs to the break), without the
// lines that are blank after trimming.
std::vector<std::string> non_blank_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The comparison uses <= so that the text after the last LF is still looked at, including the
  // empty text after a trailing LF; the blank check below then drops it.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // A CR is stripped only when an LF follows it, so a final line with no LF keeps its CR.
    if (end < text.size() && !line.empty() && line.back() == '\r') line.pop_back();
    if (!trim(line).empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The key bytes of an accepted setting, or the failure message.
struct KeyVerdict {
  std::optional<std::string> key;
  const char* failure = nullptr;
};

KeyVerdict read_public_key(const std::string& setting) {
  std::string trimmed = trim(setting);
  if (trimmed.empty()) return {std::nullopt, kPubkeyNotConfigured};
  std::optional<std::string> file = decode_base64_strict(trimmed);
  if (!file || !is_valid_utf8(*file)) return {std::nullopt, kPubkeyUnusable};
  std::vector<std::string> lines = non_blank_lines(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kCommentPrefix)) return {std::nullopt, kPubkeyUnusable};
  // The comment line is searched for "secret key" in any letter case before the second line is
  // decoded. A pasted secret key file therefore gets the secret-key message even when its key line
  // would not decode.
  if (ascii_lower(lines[0]).find("secret key") != std::string::npos) return {std::nullopt, kPubkeyIsSecretKey};
  std::optional<std::string> key = decode_base64_strict(trim(lines[1]));
  if (!key) return {std::nullopt, kPubkeyUnusable};
  // Anything that decodes to more than the 42 public-key bytes is taken for a secret key line.
  // Exactly 42 bytes starting with "Ed" is the only shape accepted; everything shorter or
  // different is unusable.
  if (key->size() > kPublicKeyBytes) return {std::nullopt, kPubkeyIsSecretKey};
  if (key->size() == kPublicKeyBytes && key->starts_with("Ed")) return {std::move(key), nullptr};
  return {std::nullopt, kPubkeyUnusable};
}

}  // namespace

const Json* updater_section(const Json& config) {
  if (!config.is_object()) return nullptr;
  auto plugins = config.find("plugins");
  if (plugins == config.end() || !plugins->is_object()) return nullptr;
  auto updater = plugins->find("updater");
  if (updater == plugins->end() || !updater->is_object()) return nullptr;
  return &*updater;
}

std::string updater_pubkey_setting(const Json& config) {
  const Json* section = updater_section(config);
  if (!section) return "";
  auto pubkey = section->find("pubkey");
  if (pubkey == section->end() || !pubkey->is_string()) return "";
  return pubkey->get<std::string>();
}

std::optional<std::string> check_updater_pubkey(const std::string& setting) {
  KeyVerdict verdict = read_public_key(setting);
  if (verdict.failure) return verdict.failure;
  return std::nullopt;
}

std::optional<std::string> updater_public_key(const std::string& setting) { return read_public_key(setting).key; }

std::string updater_start_line(const std::optional<std::string>& failure) {
  if (!failure) return "[updater] 更新签名公钥已配置，自动更新可用\n";
  return "[updater] 自动更新不可用（公钥自检未通过）：" + *failure + "\n";
}

}  // namespace keva
