/*
 * Tests the file-open dialog path that runs through zenity. read_open_options checks the page's
 * arguments and yields either OpenDialogOptions or a refusal string. zenity_open_args turns the
 * options into switches, and zenity_environment picks the locale zenity runs in.
 * open_dialog_answer turns zenity's wait status and output into the answer for the page.
 */
#include "shell/dialog.h"
#include "shell/zenity.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace keva::shell {
namespace {

// The exit code sits in the second byte, where the wait macros read it, so exited(1) is 256.
int exited(int code) { return code << 8; }  // a wait status of a normal exit

const char* kPageArgs = R"({"options":{"title":"选择要归档的材料","multiple":true,"directory":false,
  "filters":[{"name":"案卷材料","extensions":["pdf","docx"]},{"name":"全部文件","extensions":["*"]}]}})";

TEST(DialogTest, ZenityArgumentsForThePagePicker) {
  auto read = read_open_options(Json::parse(kPageArgs));
  ASSERT_TRUE(std::holds_alternative<OpenDialogOptions>(read));
  // Each extension becomes a glob matching either case letter by letter, pdf giving
  // *.[pP][dD][fF], and * stays bare; the newline separator lets paths holding | come back whole.
  EXPECT_EQ(zenity_open_args(std::get<OpenDialogOptions>(read)),
            (std::vector<std::string>{"--file-selection", "--title=选择要归档的材料", "--multiple", "--separator=\n",
                                      "--file-filter=案卷材料 | *.[pP][dD][fF] *.[dD][oO][cC][xX]",
                                      "--file-filter=全部文件 | *"}));
}

// A field of the wrong type, a filter without extensions, options that are not an object or args
// that are not an object all refuse; a null title counts as absent and unknown members are
// ignored, leaving only --file-selection.
TEST(DialogTest, OptionsOfTheWrongTypeAreRefused) {
  for (const char* args : {R"({"options":{"multiple":"yes"}})", R"({"options":{"title":3}})",
                           R"({"options":{"filters":[{"name":"x"}]}})", R"({"options":[]})", R"([])"}) {
    SCOPED_TRACE(args);
    EXPECT_TRUE(std::holds_alternative<std::string>(read_open_options(Json::parse(args))));
  }
  auto defaults = read_open_options(Json::parse(R"({"options":{"title":null,"other":1}})"));
  ASSERT_TRUE(std::holds_alternative<OpenDialogOptions>(defaults));
  EXPECT_EQ(zenity_open_args(std::get<OpenDialogOptions>(defaults)), std::vector<std::string>{"--file-selection"});
}

// LC_ALL=C.UTF-8 is forced when the effective locale is not a usable UTF-8 one: all empty, a LANG
// the system lacks, or LC_ALL=C overriding a UTF-8 LANG; otherwise the inherited LC_ALL, even an
// empty one, passes unchanged.
TEST(DialogTest, ZenityGetsAUtf8LocaleWhenOursIsNotOne) {
  struct Case {
    const char* lc_all;
    const char* lang;
    bool forced;
  } cases[] = {{"", "", true}, {"", "zh_CN.UTF-8-not-installed", true}, {"C", "C.UTF-8", true},
               {"", "C.UTF-8", false}, {"C.UTF-8", "C", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lc_all) + " / " + c.lang);
    ::setenv("LC_ALL", c.lc_all, 1);
    ::setenv("LANG", c.lang, 1);
    ::unsetenv("LC_CTYPE");
    std::vector<std::string> lc_all;
    for (const std::string& v : zenity_environment())
      if (v.starts_with("LC_ALL=")) lc_all.push_back(v);
    EXPECT_EQ(lc_all, c.forced ? std::vector<std::string>{"LC_ALL=C.UTF-8"}
                               : std::vector<std::string>{std::string("LC_ALL=") + c.lc_all});
  }
  ::unsetenv("LC_ALL");
  ::unsetenv("LANG");
}

// Exit 1 is a cancel answered with null; exit 0 gives one path, or an array when multiple is set,
// one entry per output line with the final newline dropped. Output that is not UTF-8, another exit
// code, or -1 for a launch that failed are errors whose value is a message string.
TEST(DialogTest, AnswersFromZenity) {
  OpenDialogOptions single, multiple;
  multiple.multiple = true;
  struct Case {
    const char* name;
    const OpenDialogOptions& options;
    int status;
    std::string output;
    bool ok;
    Json value;
  };
  const Case cases[] = {
      {"cancel", multiple, exited(1), "", true, nullptr},
      {"one path", single, exited(0), "/home/a/合同 v2.pdf\n", true, "/home/a/合同 v2.pdf"},
      {"list of one", multiple, exited(0), "/a|b.pdf\n", true, Json::array({"/a|b.pdf"})},
      {"list", multiple, exited(0), "/a.pdf\n/b c.txt\n", true, Json::array({"/a.pdf", "/b c.txt"})},
      {"not UTF-8", single, exited(0), "/a\xff.pdf\n", false, nullptr},
      {"failed", single, exited(255), "", false, nullptr},
      {"not started", single, -1, "No such file or directory", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogAnswer a = open_dialog_answer(c.options, c.status, c.output);
    EXPECT_EQ(a.ok, c.ok);
    if (c.ok)
      EXPECT_EQ(a.value, c.value);
    else
      EXPECT_TRUE(a.value.is_string());
  }
}

}  // namespace
}  // namespace keva::shell
