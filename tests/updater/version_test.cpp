/*
 * Checks parse_version and compare_versions against semantic-version precedence: numeric release
 * parts, a pre-release below its release, fewer pre-release identifiers below more, numeric
 * identifiers below text ones and compared as numbers, build metadata ignored.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

namespace keva {
namespace {

TEST(VersionTest, PrecedenceFollowsSemVer) {
  // Each one comes before the next.
  const char* ordered[] = {"0.1.0-alpha", "0.1.0-alpha.1", "0.1.0-alpha.beta", "0.1.0-beta.2", "0.1.0-beta.11",
                           "0.1.0-rc.1",  "0.1.0",         "0.1.1",            "0.2.0",        "0.10.0",
                           "1.0.0"};
  // Each adjacent pair is checked in both directions, so the list must come out strictly ordered.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(std::string(ordered[i]) + " < " + ordered[i + 1]);
    auto a = parse_version(ordered[i]), b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare_versions(*a, *b), 0);
    EXPECT_GT(compare_versions(*b, *a), 0);
  }
  // A leading v is dropped and +build.5 does not affect ordering, yet the metadata stays in text.
  EXPECT_EQ(compare_versions(*parse_version("v1.2.3+build.5"), *parse_version("1.2.3")), 0);
  EXPECT_EQ(parse_version("v1.2.3+build.5")->text, "1.2.3+build.5");
}

TEST(VersionTest, RefusesWhatIsNoSemanticVersion) {
  // Refused forms include too few or too many parts, leading zeros in a number or numeric
  // pre-release, empty identifiers, leading space, non-ASCII, a doubled v and a number too large
  // to hold.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                          "1.2.x", " 1.2.3", "1.2.3-ä", "vv1.2.3", "99999999999999999999.0.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_version(bad));
  }
}

}  // namespace
}  // namespace keva
