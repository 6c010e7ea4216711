#include "util/link_walk.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <cerrno>
#include <unistd.h>

#include "test_support.h"

namespace keva {
namespace {

// Links in a folder of their own: `abs` and `rel` lead to real/, `chain` through `rel`, `dangling`
// to missing/x, which does not exist, `loop1` and `loop2` to each other, `back` to real/sub/.. .
class LinkWalkTest : public ::testing::Test {
 protected:
  LinkWalkTest() : d_(std::filesystem::canonical(dir_.path())) {
    std::filesystem::create_directories(d_ / "real" / "sub");
    std::filesystem::create_directory_symlink(d_ / "real", d_ / "abs");
    std::filesystem::create_directory_symlink("real", d_ / "rel");
    std::filesystem::create_directory_symlink("rel", d_ / "chain");
    std::filesystem::create_directory_symlink("missing/x", d_ / "dangling");
    std::filesystem::create_directory_symlink("loop2", d_ / "loop1");
    std::filesystem::create_directory_symlink("loop1", d_ / "loop2");
    std::filesystem::create_directory_symlink("real/sub/..", d_ / "back");
  }
  testing::TempDir dir_;
  std::filesystem::path d_;
};

TEST_F(LinkWalkTest, LeadsWhereTheKernelDoes) {
  struct Case {
    std::string path;  // "@" stands for the folder
    std::string leads_to;
  };
  const Case cases[] = {
      {"@/abs/sub", "@/real/sub"},
      {"@/chain/./sub/../sub", "@/real/sub"},
      {"@//rel/", "@/real"},
      {"@/back/sub", "@/real/sub"},
      {"@/abs/../chain", "@/real"},
      {"@/dangling/y", "@/missing/x/y"},
      // Parts not made yet stand as the folders that would be made for them.
      {"@/real/none/../sub", "@/real/sub"},
      {"@/real/none/x/../../../abs/sub", "@/real/sub"},
      {"@/dangling/../sub", "@/missing/sub"},
      {"rel/sub", "@/real/sub"},
  };
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(d_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto with_folder = [&](std::string text) {
      if (const size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, d_.string());
      return text;
    };
    const LinkWalk walk = walk_links(with_folder(c.path), ::geteuid());
    EXPECT_EQ(walk.path.string(), with_folder(c.leads_to));
    EXPECT_TRUE(walk.foreign_link.empty()) << walk.foreign_link;
    EXPECT_TRUE(walk.blocked.empty()) << walk.blocked;
  }
  std::filesystem::current_path(before);
  // A loop ends the walk at the link that is one too many.
  const LinkWalk loop = walk_links(d_ / "loop1" / "z", ::geteuid());
  EXPECT_EQ(loop.blocked_errno, ELOOP);
  EXPECT_EQ(loop.blocked.parent_path(), d_);
  EXPECT_TRUE(loop.foreign_link.empty());
}

TEST_F(LinkWalkTest, FindsTheFirstLinkOfAnotherAccountAnywhereOnTheWay) {
  // Every link but `chain` goes to nobody; root's links are followed for every account.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give links away";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  for (const char* name : {"abs", "rel", "back"}) {
    ASSERT_EQ(::lchown((d_ / name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  const uid_t stranger = nobody->pw_uid + 1;
  struct Case {
    std::string path;
    std::string link;  // the link found, under the folder
    bool is_path;
  };
  const Case cases[] = {
      {"abs", "abs", true},
      {"abs/", "abs", true},
      {"abs/.", "abs", false},
      {"real/../rel/sub", "rel", false},
      {"chain", "rel", false},
      {"real/sub/../../back/sub", "back", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const LinkWalk walk = walk_links(d_ / c.path, stranger);
    EXPECT_EQ(walk.foreign_link, d_ / c.link);
    EXPECT_EQ(walk.foreign_is_path, c.is_path);
    EXPECT_TRUE(walk_links(d_ / c.path, nobody->pw_uid).foreign_link.empty());
  }
}

}  // namespace
}  // namespace keva
