/*
 * Covers the file helpers behind archiving. install_new_file moves a staged file into place only
 * when the target does not exist, open_regular_file opens regular files (following symlinks) and
 * flags everything else, and original_name_of derives a display name from a path.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "material_fixture.h"
#include "materials/material_files.h"

namespace keva {
namespace {

using testing::MaterialWorkspace;
using testing::TempDir;

TEST(MaterialFilesTest, InstallingNeverReplacesAnything) {
  TempDir dir;
  const auto staged = dir.path() / "a.part", target = dir.path() / "a.pdf";
  std::ofstream(staged) << "new";
  std::ofstream(target) << "old";
  // A present target is refused with Io, and both files stay as they were, so the staged file can
  // still be installed later.
  Status refused = install_new_file(staged, target);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(testing::read_file(target), "old");
  EXPECT_EQ(testing::read_file(staged), "new");

  std::filesystem::remove(target);
  ASSERT_TRUE(install_new_file(staged, target).ok());
  EXPECT_EQ(testing::read_file(target), "new");
  EXPECT_FALSE(std::filesystem::exists(staged));
}

TEST(MaterialFilesTest, OnlyRegularFilesAreOpened) {
  TempDir dir;
  const auto file = dir.path() / "f", pipe = dir.path() / "p", folder = dir.path() / "d";
  std::ofstream(file) << "x";
  ::mkfifo(pipe.c_str(), 0600);  // opening it for reading would block without a writer
  std::filesystem::create_directory(folder);
  std::filesystem::create_symlink(file, dir.path() / "link");
  struct Case {
    std::filesystem::path path;
    bool opened;
  };
  const Case cases[] = {{file, true}, {dir.path() / "link", true}, {pipe, false}, {folder, false},
                        {dir.path() / "missing", false}, {"/dev/null", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    OpenedSource source = open_regular_file(c.path);
    EXPECT_EQ(bool(source.fd), c.opened);
    EXPECT_EQ(source.not_regular, !c.opened);
  }
}

TEST(MaterialFilesTest, OriginalNames) {
  // A trailing slash or dot falls back to the last folder's name. Paths with no usable name,
  // including .., the root and invalid UTF-8, get the default name. A backslash is kept as an
  // ordinary character.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/合同.pdf", "合同.pdf"}, {"合同.pdf", "合同.pdf"}, {"/a/b/", "b"},  {"/a/b/.", "b"},
      {"/a/..", "附件"},            {"", "附件"},              {"/", "附件"}, {"/a/\xff.pdf", "附件"},
      {"a\\b.pdf", "a\\b.pdf"},
  };
  for (const auto& [path, name] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(original_name_of(path), name);
  }
}

}  // namespace
}  // namespace keva
