/*
 * Tests the table of page files built into the program. Every file under the source ui folder must
 * be served byte for byte with the content type that content_type_for gives. Lookups must match a
 * path exactly, and a table entry whose bytes cannot be read back must not be served. The script
 * hashes must have the policy source form.
 */
#include "shell/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace keva::shell {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the comparison exact byte for byte.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// KEVA_SOURCE_DIR is a macro giving the source tree, so the comparison is against the files the
// table was built from.
const fs::path kUi = fs::path(KEVA_SOURCE_DIR) / "ui";

TEST(EmbeddedAssetsTest, TheTableHoldsEveryPageFileExactly) {
  for (const auto& entry : fs::recursive_directory_iterator(kUi)) {
    if (!entry.is_regular_file()) continue;
    // Table keys are the path relative to ui with forward slashes and a leading slash, as in
    // /css/base.css.
    std::string path = "/" + fs::relative(entry.path(), kUi).generic_string();
    SCOPED_TRACE(path);
    std::optional<ServedFile> served = serve_asset(embedded_assets(), path);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, read_file(entry.path()));
    EXPECT_EQ(served->content_type, content_type_for(path));
  }
}

TEST(EmbeddedAssetsTest, LookupIsExactWithIndexForFolders) {
  const std::string index = read_file(kUi / "index.html");
  struct Case {
    const char* path;
    bool found;
  };
  // Only / maps to index.html; a folder such as /css/, a change of case, a missing or doubled
  // slash and a .. segment all miss, so paths are matched as given.
  for (const Case& c : {Case{"/", true}, Case{"/index.html", true}, Case{"/index.htm", false},
                        Case{"/INDEX.HTML", false}, Case{"index.html", false}, Case{"//index.html", false},
                        Case{"/css/", false}, Case{"/../ui/index.html", false}, Case{"/js/none.js", false}}) {
    SCOPED_TRACE(c.path);
    std::optional<ServedFile> served = serve_asset(embedded_assets(), c.path);
    EXPECT_EQ(served.has_value(), c.found);
    if (served) EXPECT_EQ(served->body, index);
  }
}

TEST(EmbeddedAssetsTest, ABrokenStreamIsNotServed) {
  static const unsigned char kBroken[] = {0x1b, 0xff, 0x00, 0x12};
  // This one-entry table lets / resolve to index.html and reach the unreadable bytes, so the
  // lookup must fail instead of serving them.
  const EmbeddedAsset table[] = {{"/index.html", {kBroken, sizeof kBroken}}};
  EXPECT_FALSE(serve_asset(table, "/"));
}

// The type follows the final extension only, so /js.html.bak is octet-stream; text types carry
// charset=utf-8.
TEST(EmbeddedAssetsTest, ContentTypes) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (const Case& c : {Case{"/index.html", "text/html; charset=utf-8"}, Case{"/css/base.css", "text/css; charset=utf-8"},
                        Case{"/js/views/cases.js", "text/javascript; charset=utf-8"},
                        Case{"/icon.png", "image/png"}, Case{"/data.bin", "application/octet-stream"},
                        Case{"/js.html.bak", "application/octet-stream"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path), c.type);
  }
}

TEST(EmbeddedAssetsTest, ScriptHashesHaveThePolicyForm) {
  for (std::string_view h : embedded_script_hashes()) {
    SCOPED_TRACE(std::string(h));
    EXPECT_TRUE(h.starts_with("'sha256-"));
    EXPECT_TRUE(h.ends_with("='"));
    // The 44 characters are the base64 of a 32-byte SHA-256 digest, which ends in one = of
    // padding.
    EXPECT_EQ(h.size(), std::string_view("'sha256-'").size() + 44);
  }
}

}  // namespace
}  // namespace keva::shell
