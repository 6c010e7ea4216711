/*
 * Tests the strict base64 decoder, how the pubkey setting is read from config, and
 * check_updater_pubkey's verdict: nullopt when the setting, a base64-encoded minisign public key
 * file, is usable, otherwise one of the kPubkey messages. Most cases start from a valid public
 * file and change one thing.
 */
#include "updater/pubkey.h"

#include <gtest/gtest.h>

#include "util/base64.h"

namespace keva {
namespace {

std::string b64(const std::string& bytes) { return encode_base64(bytes); }

// A key line of `size` bytes that begins with `tag`.
std::string key_line(const std::string& tag, size_t size) {
  std::string bytes = tag;
  // Pads or cuts to `size` with a fixed byte after the tag; 42 bytes is a public key line: 2-byte
  // algorithm, 8-byte key id, 32-byte Ed25519 key.
  bytes.resize(size, '\x5a');
  return b64(bytes);
}

const std::string kComment = "untrusted comment: minisign public key 5A5A5A5A5A5A5A5A";
const std::string kPublicFile = kComment + "\n" + key_line("Ed", 42) + "\n";

TEST(StrictBase64Test, RefusesEverythingButTheStrictForm) {
  EXPECT_EQ(decode_base64_strict("aGk="), "hi");
  EXPECT_EQ(encode_base64("hi"), "aGk=");
  EXPECT_EQ(decode_base64_strict(""), "");
  // Refused: missing, extra or misplaced padding, nonzero leftover bits ("aGl=" where "aGk=" has
  // the low bits clear), embedded or trailing white space, padding alone, and the URL-safe
  // alphabet.
  for (const char* bad : {"aGk", "aGk==", "aG=k", "aGl=", "aG\nk=", "a Gk", "====", "aGk=\n", "aGk-"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode_base64_strict(bad));
  }
}

TEST(UpdaterPubkeySettingTest, ReadsOnlyAStringUnderPluginsUpdater) {
  struct Case {
    const char* config;
    const char* setting;
  };
  // Only a string at plugins.updater.pubkey is returned; any other shape gives an empty setting.
  const Case cases[] = {
      {R"({"plugins":{"updater":{"pubkey":"abc"}}})", "abc"},
      {R"({"plugins":{"updater":{"pubkey":5}}})", ""},
      {R"({"plugins":{"updater":"x"}})", ""},
      {R"({"plugins":{}})", ""},
      {R"({})", ""},
      {R"([1])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(updater_pubkey_setting(Json::parse(c.config)), c.setting);
  }
}

TEST(CheckUpdaterPubkeyTest, VerdictForEachShapeOfSetting) {
  const std::optional<std::string> ok;
  struct Case {
    const char* name;
    std::string setting;
    std::optional<std::string> verdict;
  };
  // Blanks around the base64 are trimmed but a line break inside it is not; inside the decoded
  // file CRLF and blank lines are tolerated, the comment must begin exactly, a key line of 43
  // bytes or more reads as a secret key, and 41 bytes or a tag other than "Ed" is unusable.
  const Case cases[] = {
      {"empty", "", kPubkeyNotConfigured},
      {"blanks", " \t\u3000 ", kPubkeyNotConfigured},
      {"placeholder", "待生成公钥", kPubkeyUnusable},
      {"public key", b64(kPublicFile), ok},
      {"public key with blanks and a line feed", "  " + b64(kPublicFile) + "\n", ok},
      {"split over two lines", b64(kPublicFile).insert(8, "\n"), kPubkeyUnusable},
      {"blank lines and CRLF", b64("\r\n\n" + kComment + "\r\n  \r\n" + key_line("Ed", 42) + "\r\n\n"), ok},
      {"space before the comment", b64(" " + kPublicFile), kPubkeyUnusable},
      {"capital U", b64("U" + kPublicFile.substr(1)), kPubkeyUnusable},
      {"only the comment line", b64(kComment + "\n"), kPubkeyUnusable},
      {"secret key comment", b64("untrusted comment: minisign encrypted Secret Key\n" + key_line("Ed", 42)),
       kPubkeyIsSecretKey},
      {"secret key by length", b64(kComment + "\n" + key_line("Ed", 158)), kPubkeyIsSecretKey},
      {"43 bytes", b64(kComment + "\n" + key_line("Ed", 43)), kPubkeyIsSecretKey},
      {"41 bytes", b64(kComment + "\n" + key_line("Ed", 41)), kPubkeyUnusable},
      {"tag ED", b64(kComment + "\n" + key_line("ED", 42)), kPubkeyUnusable},
      {"tag Eb", b64(kComment + "\n" + key_line("Eb", 42)), kPubkeyUnusable},
      {"key line not base64", b64(kComment + "\nnot base64!\n"), kPubkeyUnusable},
      {"not UTF-8", b64(std::string("\xff\xfe") + kPublicFile), kPubkeyUnusable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_updater_pubkey(c.setting), c.verdict);
  }
}

TEST(CheckUpdaterPubkeyTest, PaddingIsRequired) {
  for (std::string file : {kPublicFile + "\n", kPublicFile + "\n\n"}) {
    std::string setting = b64(file);
    // The two files differ by one byte, so their base64 endings differ; an encoding without '='
    // has nothing to strip and is skipped.
    if (setting.back() != '=') continue;
    EXPECT_FALSE(check_updater_pubkey(setting));
    while (setting.back() == '=') setting.pop_back();
    // Removing the padding must turn an accepted setting into an unusable one.
    EXPECT_EQ(check_updater_pubkey(setting), kPubkeyUnusable);
  }
}

TEST(CheckUpdaterPubkeyTest, StartLines) {
  EXPECT_EQ(updater_start_line(std::nullopt), "[updater] 更新签名公钥已配置，自动更新可用\n");
  EXPECT_EQ(updater_start_line(kPubkeyUnusable),
            std::string("[updater] 自动更新不可用（公钥自检未通过）：") + kPubkeyUnusable + "\n");
}

}  // namespace
}  // namespace keva
