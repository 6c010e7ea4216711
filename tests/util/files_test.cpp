/*
 * Tests the file utilities: safe_file_name reduces a user path to one file name, fit_file_name
 * keeps a prefixed name within the 255-byte Linux limit, plus new_record_id, sha256_file, staging
 * path joining and trim. The table and the byte counts pin the exact shortening rules.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

#include "test_support.h"
#include "util/digest.h"
#include "util/ids.h"
#include "util/paths.h"
#include "util/safe_name.h"
#include "util/text.h"

namespace keva {
namespace {

// Builds long inputs; n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SafeFileNameTest, Table) {
  struct Case {
    std::string input;
    std::string name;
  };
  // Only the last path part survives, with either separator and any drive or share prefix dropped;
  // reserved and control characters, C1 controls included, become underscores; outer dots and
  // spaces go; an empty result becomes the fixed default. 77 a's with .pdf become 60 a's with .pdf
  // and 81 a's become 60, while 80 a's or 70 CJK characters stay whole.
  const Case cases[] = {
      {"C:\\Users\\用户\\Desktop\\起诉状.pdf", "起诉状.pdf"},
      {"a/b:c?.txt", "b_c_.txt"},
      {"合同 \"终稿\".docx", "合同 _终稿_.docx"},
      {"", "附件"},
      {"dir/..", "附件"},
      {". . .", "附件"},
      {"C:", "附件"},
      {"C:\\", "附件"},
      {"\\\\server\\share", "附件"},
      {"\\\\server\\share\\x.txt", "x.txt"},
      {"C:foo.txt", "foo.txt"},
      {"a\\b\\.\\", "b"},
      {"foo..", "foo"},
      {"..hidden.txt", "hidden.txt"},
      {"report.", "report"},
      {"tab\there\x7f", "tab_here_"},
      {"c1\xc2\x85x", "c1_x"},
      {repeat("a", 80), repeat("a", 80)},
      {repeat("a", 77) + ".pdf", repeat("a", 60) + ".pdf"},
      {repeat("a", 81), repeat("a", 60)},
      {repeat("a", 10) + "." + repeat("e", 75), repeat("a", 10) + "." + repeat("e", 75)},
      {repeat("案", 70), repeat("案", 70)},
      {". ." + repeat("a", 85), "." + repeat("a", 59)},  // a leading dot starts no extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(safe_file_name(c.input), c.name);
  }
}

TEST(SafeFileNameTest, FitsLinuxNameLimitByShorteningTheStem) {
  const std::string prefix = new_record_id() + "-";
  const std::string name = repeat("案", 76) + ".pdf";  // 80 characters, 232 bytes
  ASSERT_EQ(safe_file_name(name), name);
  std::string fitted = fit_file_name(prefix, name);
  EXPECT_LE(fitted.size(), 255u);
  EXPECT_TRUE(fitted.ends_with(".pdf"));
  EXPECT_TRUE(is_valid_utf8(fitted));
  // The record id and dash take 37 bytes; 71 CJK characters of 3 bytes plus .pdf add 217 for 254
  // in all, where 72 would reach 257.
  EXPECT_EQ(fitted, prefix + repeat("案", 71) + ".pdf");
  EXPECT_EQ(fit_file_name(prefix, "short.pdf"), prefix + "short.pdf");
  // A Linux name may hold an extension that leaves no room for the prefix.
  const std::string long_extension = "x." + repeat("案", 84);  // 254 bytes
  ASSERT_EQ(safe_file_name(long_extension), long_extension);
  // Here the extension itself is cut: 37 prefix bytes, 2 for x. and 72 characters of 3 bytes make
  // exactly 255.
  EXPECT_EQ(fit_file_name(prefix, long_extension), prefix + "x." + repeat("案", 72));
}

TEST(RecordIdTest, VersionFourLowerHexAndFresh) {
  // Requires lowercase hex, the version digit 4 and a variant digit of 8, 9, a or b.
  const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = new_record_id();
    EXPECT_TRUE(std::regex_match(id, pattern)) << id;
    // insert returns false for a repeat, so all 1000 ids must differ.
    EXPECT_TRUE(seen.insert(id).second);
  }
}

TEST(Sha256FileTest, DigestsAndCounts) {
  testing::TempDir dir;
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir.path() / name, std::ios::binary) << bytes;
    return dir.path() / name;
  };
  // The expected values are the standard SHA-256 digests of empty input and of abc, each with its
  // byte count.
  EXPECT_EQ(*sha256_file(write("empty", "")),
            (FileDigest{"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0}));
  EXPECT_EQ(*sha256_file(write("abc", "abc")),
            (FileDigest{"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 3}));
  // 65537 bytes is one past 65536, so the read ends on a partial piece; only the byte count is
  // checked.
  Result<FileDigest> two_blocks = sha256_file(write("big", std::string(65537, 'x')));
  EXPECT_EQ(two_blocks->size_bytes, 65537u);
  Result<FileDigest> missing = sha256_file(dir.path() / "nope");
  ASSERT_FALSE(missing.ok());
  // A missing file fails with the OS error text and errno 2 behind a fixed prefix.
  EXPECT_EQ(missing.error().display(), "文件操作失败：No such file or directory (os error 2)");
}

TEST(PathsTest, StagingAndJoin) {
  const std::filesystem::path root = "/ws";
  // staging_dir places staging under recovery/ of the workspace root.
  EXPECT_EQ(join_file_name(staging_dir(root), "id.part"), std::filesystem::path("/ws/recovery/staging/id.part"));
}

TEST(TextTest, TrimUsesUnicodeWhiteSpace) {
  // Ideographic space, no-break space, paragraph separator and tab are all trimmed.
  EXPECT_EQ(trim("\u3000\u00a0 a b\u2029\t"), "a b");
  EXPECT_EQ(trim("\u200ba\ufeff"), "\u200ba\ufeff");  // zero-width space and BOM are no white space
  // An invalid byte in the middle is kept while the spaces around it are trimmed.
  EXPECT_EQ(trim(" \xff "), "\xff");
}

}  // namespace
}  // namespace keva
