/*
 * Tests the parts of the browser launch that run without a browser. These are the switches built
 * from BrowserOptions, the environment handed to the child, and the per-profile lock. Also covered
 * are the preferences edit that turns translation off, and NulFramer, which splits the debugging
 * pipe's byte stream into messages at each NUL byte.
 */
#include "shell/browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

// Declared here so the environment test can count the variables this process would pass on.
extern char** environ;

#include "shell/cdp_pipe.h"
#include "test_support.h"

namespace keva::shell {
namespace {

// Matches whole elements only, so a switch embedded inside a longer element does not count as
// present.
bool has(const std::vector<std::string>& args, const std::string& a) {
  return std::find(args.begin(), args.end(), a) != args.end();
}

TEST(BrowserTest, ArgumentsKeepEveryValueWhole) {
  BrowserOptions o;
  o.user_data_dir = "/data/com.vellomark.keva/webview";
  o.width = 1241;
  o.height = 720;
  // With no title, --app still points at an empty UTF-8 HTML data URL, and with no cdp_port no
  // --remote-debugging-port switch appears; the pipe switch is always there.
  std::vector<std::string> plain = browser_args(o);
  EXPECT_TRUE(has(plain, "--remote-debugging-pipe"));
  EXPECT_TRUE(has(plain, "--user-data-dir=/data/com.vellomark.keva/webview"));
  EXPECT_TRUE(has(plain, "--window-size=1241,720"));
  EXPECT_FALSE(has(plain, "--no-sandbox"));
  EXPECT_TRUE(has(plain, "--app=data:text/html;charset=utf-8,"));
  for (const std::string& a : plain) EXPECT_FALSE(a.starts_with("--remote-debugging-port")) << a;

  // The title is percent-encoded inside a title element of the data URL, spaces and angle brackets
  // included, so the whole switch stays one element.
  o.title = "岚序台账 · 本地案卷";
  EXPECT_TRUE(has(browser_args(o),
                  "--app=data:text/html;charset=utf-8,%3Ctitle%3E%E5%B2%9A%E5%BA%8F%E5%8F%B0%E8%B4%A6%20%C2%B7%20"
                  "%E6%9C%AC%E5%9C%B0%E6%A1%88%E5%8D%B7%3C%2Ftitle%3E"));
  // no_sandbox adds --no-sandbox only when set, as the plain list above lacks it.
  o.no_sandbox = true;
  o.cdp_port = "9222 --disable-web-security";
  std::vector<std::string> rooted = browser_args(o);
  EXPECT_TRUE(has(rooted, "--no-sandbox"));
  // The port is passed on as one element, never split into further switches.
  EXPECT_TRUE(has(rooted, "--remote-debugging-port=9222 --disable-web-security"));
  EXPECT_FALSE(has(rooted, "--disable-web-security"));
}

// browser_environment copies this process's environment and sets LANGUAGE=zh_CN exactly once,
// replacing an inherited LANGUAGE or adding one when none exists.
TEST(BrowserTest, EnvironmentDiffersOnlyInTheInterfaceLanguage) {
  ::setenv("LANG", "C.UTF-8", 1);
  for (const char* own : {"", "en_US:en"}) {
    if (*own) ::setenv("LANGUAGE", own, 1); else ::unsetenv("LANGUAGE");
    size_t inherited = 0;
    // Counts the inherited variables before the call, the baseline for the size check.
    for (char** e = environ; *e; ++e) ++inherited;
    std::vector<std::string> env = browser_environment();
    EXPECT_EQ(std::count(env.begin(), env.end(), "LANGUAGE=zh_CN"), 1) << own;
    EXPECT_TRUE(has(env, "LANG=C.UTF-8")) << own;
    // With N variables and LANGUAGE unset the child gets N+1; with LANGUAGE=en_US:en it gets N,
    // the value replaced in place.
    EXPECT_EQ(env.size(), *own ? inherited : inherited + 1) << own;
    // This process keeps its own: the opener and the picker start in the user's language.
    EXPECT_STREQ(std::getenv("LANGUAGE") ? std::getenv("LANGUAGE") : "", own);
  }
  ::unsetenv("LANGUAGE");
}

// lock_profile returns an open descriptor that holds the lock; a second attempt on the same folder
// fails while the first is open, and reset closes it so the next attempt succeeds.
TEST(BrowserTest, OneInstancePerProfile) {
  testing::TempDir dir;
  Result<UniqueFd> first = lock_profile(dir.path());
  ASSERT_TRUE(first.ok());
  Result<UniqueFd> second = lock_profile(dir.path());
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().display().find("in use by another running instance"), std::string::npos);
  first->reset();
  EXPECT_TRUE(lock_profile(dir.path()).ok());
}

TEST(BrowserTest, TranslationOfferIsTurnedOffKeepingOtherPreferences) {
  struct Case {
    std::optional<std::string> before;  // none: no file yet
    std::string after;
  };
  // A hundred levels under one member is still read and kept with translate appended, while the
  // hundred-thousand case is discarded whole.
  const std::string deep = R"({"a":)" + testing::nested_arrays(100) + "}";
  const Case cases[] = {
      {std::nullopt, R"({"translate":{"enabled":false}})"},
      {R"({"a":1,"translate":{"enabled":true,"x":2}})", R"({"a":1,"translate":{"enabled":false,"x":2}})"},
      {R"({"translate":5})", R"({"translate":{"enabled":false}})"},
      {"not json", R"({"translate":{"enabled":false}})"},
      {deep, deep.substr(0, deep.size() - 1) + R"(,"translate":{"enabled":false}})"},
      {R"({"a":)" + testing::nested_arrays(100000) + "}", R"({"translate":{"enabled":false}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before ? c.before->substr(0, 60) : "no file");
    testing::TempDir dir;
    const std::filesystem::path file = dir.path() / "Default" / "Preferences";
    // Only cases with a before value create the folder, so the first case also checks that a
    // missing Default folder gets made.
    if (c.before) {
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << *c.before;
    }
    ASSERT_TRUE(keep_page_untranslated(dir.path()).ok());
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.after);
  }
}

// feed keeps an unfinished tail between calls and returns each message ended by a NUL; two NULs in
// a row yield an empty message, and text with no NUL yet returns nothing.
TEST(BrowserTest, MessagesAreSplitAtNulAcrossReads) {
  NulFramer framer;
  // The length 14 is given explicitly because the view holds an embedded NUL, where a C-string
  // length would stop.
  EXPECT_EQ(framer.feed(std::string_view("{\"id\":1}\0{\"id\"", 14)), std::vector<std::string>{"{\"id\":1}"});
  EXPECT_EQ(framer.feed(std::string_view(":2}\0\0", 5)), (std::vector<std::string>{"{\"id\":2}", ""}));
  EXPECT_EQ(framer.feed("partial"), std::vector<std::string>{});
}

}  // namespace
}  // namespace keva::shell
