/*
 * Exercises the material_check, material_relocate, material_open and material_reveal commands
 * against a real workspace built by MaterialWorkspace. Each test archives files into case c1. It
 * then damages the state by deleting a copy, putting a folder in its place, rewriting rows with
 * exec or narrowing PATH. It checks the command's JSON reply, the row's status as material_list
 * reports it, and what is left in attachments and recovery/staging. xdg-open and dbus-send run as
 * StubProgram instances whose logs show the arguments they got, and a missing log means the
 * program never ran.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "material_fixture.h"
#include "materials/checks.h"
#include "stub_program.h"
#include "util/time.h"

namespace keva {
namespace {

using testing::StubProgram;

// Every helper archives into case c1 and goes through the command layer, so rows are always seen
// as the commands report them.
class MaterialChecksTest : public testing::MaterialWorkspace {
 protected:
  // Archives one file named `name` with `content` into c1 and returns its material.
  Json archived(const std::string& name, const std::string& content = "content") {
    // material_archive returns one record per path, so [0] is the only material archived here.
    return archive({{"caseId", "c1"}, {"paths", {file(name, content)}}})[0];
  }
  // absolutePath is where the workspace keeps the archived copy, and it is the file the tests
  // delete, overwrite or replace.
  static std::filesystem::path copy_of(const Json& m) { return m["absolutePath"].get<std::string>(); }
  // Looks the row up again by searching for its original name and takes the first match in list
  // order.
  Json listed(const Json& m) { return ok("material_list", {{"filter", {{"query", m["originalName"]}}}})[0]; }
};

// With nothing archived the check returns an empty array. Afterwards it returns only the rows it
// found missing, but it stamps lastCheckedAt on every row it looked at.
TEST_F(MaterialChecksTest, CheckMarksGoneCopiesMissingAndFoundOnesArchived) {
  EXPECT_EQ(ok("material_check").dump(), "[]");
  Json a = archived("a.pdf"), b = archived("b.pdf"), c = archived("c.pdf");
  std::filesystem::remove(copy_of(b));
  std::filesystem::remove(copy_of(c));
  std::filesystem::create_directory(copy_of(c));  // a folder in its place is no copy
  // The clock is pinned only after archiving, so a matching lastCheckedAt on a, which stays
  // archived, proves the check stamped present copies too.
  ScopedClock clock([] { return *parse_timestamp("2030-05-05T05:05:05.555Z"); });
  Json missing = ok("material_check");
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0]["id"], b["id"]);
  EXPECT_EQ(missing[1]["id"], c["id"]);
  for (const Json& m : missing) {
    EXPECT_EQ(m["status"], "missing");
    EXPECT_EQ(m["lastCheckedAt"], "2030-05-05T05:05:05.555Z");
  }
  EXPECT_EQ(listed(a)["lastCheckedAt"], "2030-05-05T05:05:05.555Z");
  EXPECT_EQ(listed(a)["status"], "archived");

  // Putting a file back by hand is enough for the next check to mark b archived again. c is still
  // a folder, so it is the only one reported.
  std::ofstream(copy_of(b)) << "back by hand";
  Json again = ok("material_check");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["id"], c["id"]);
  EXPECT_EQ(listed(b)["status"], "archived");
}

// A refused relocation writes nothing into attachments, leaves staging empty and keeps the row
// missing. A file is accepted only when its bytes hash to the stored sha256.
TEST_F(MaterialChecksTest, RelocationInstallsOnlyAVerifiedCopy) {
  Json m = archived("合同.pdf", "original bytes");
  const std::string same = file("elsewhere/合同 copy.pdf", "original bytes");
  const std::string other = file("elsewhere/合同.pdf", "changed bytes");
  const std::string folder = (files() / "elsewhere").string();
  const std::string pipe = fifo("pipe.pdf");
  struct Case {
    const char* name;
    std::string id;
    std::string path;
    std::string error;
  };
  // The cases differ only in id or path. A folder, a FIFO and a path with a leading blank are all
  // reported like a nonexistent file, while a file with different bytes gives conflict.
  const Case refusals[] = {
      {"unknown material", "nope", same, R"({"code":"not_found","message":"材料不存在：nope"})"},
      {"missing file", m["id"], same + "x", R"({"code":"validation","message":"重新定位失败：所选文件不存在"})"},
      {"folder", m["id"], folder, R"({"code":"validation","message":"重新定位失败：所选文件不存在"})"},
      {"FIFO", m["id"], pipe, R"({"code":"validation","message":"重新定位失败：所选文件不存在"})"},
      {"path not trimmed", m["id"], " " + same, R"({"code":"validation","message":"重新定位失败：所选文件不存在"})"},
      {"other content", m["id"], other,
       R"({"code":"conflict","message":"重新定位失败：所选文件内容与归档原件不一致（哈希校验不通过）"})"},
  };
  // The copy is removed and the row marked missing first, so every refusal runs against the state
  // that relocation exists to repair.
  std::filesystem::remove(copy_of(m));
  exec("UPDATE materials SET status = 'missing'");
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(err("material_relocate", {{"materialId", c.id}, {"newPath", c.path}}).dump(), c.error);
    EXPECT_FALSE(std::filesystem::exists(copy_of(m)));
    EXPECT_EQ(listed(m)["status"], "missing");
    EXPECT_TRUE(testing::files_under(root() / "recovery" / "staging").empty());
  }

  // The stored digest in upper case still matches; the copy comes back under its stored name.
  exec("UPDATE materials SET sha256 = upper(sha256)");
  // The source has another name but the same bytes. The copy comes back at the row's unchanged
  // storedPath, and the source file is left where it was.
  Json back = ok("material_relocate", {{"materialId", m["id"]}, {"newPath", same}});
  EXPECT_EQ(back["status"], "archived");
  EXPECT_EQ(back["storedPath"], m["storedPath"]);
  EXPECT_EQ(testing::read_file(copy_of(m)), "original bytes");
  EXPECT_EQ(testing::read_file(same), "original bytes");
  EXPECT_TRUE(testing::files_under(root() / "recovery" / "staging").empty());
}

// A present but damaged copy is overwritten rather than refused once the new file's bytes match
// the stored digest.
TEST_F(MaterialChecksTest, RelocationOverAPresentCopyReplacesIt) {
  Json m = archived("a.txt", "bytes");
  std::ofstream(copy_of(m)) << "damaged";
  const std::string good = file("good.txt", "bytes");
  EXPECT_EQ(ok("material_relocate", {{"materialId", m["id"]}, {"newPath", good}})["status"], "archived");
  EXPECT_EQ(testing::read_file(copy_of(m)), "bytes");
}

// For both commands, an absent copy gives conflict and flips the row to missing, an unknown id
// gives not_found, and neither external program is started.
TEST_F(MaterialChecksTest, OpeningAndRevealingAnAbsentCopyMarksItMissing) {
  StubProgram opener("xdg-open"), bus("dbus-send");
  for (const char* command : {"material_open", "material_reveal"}) {
    SCOPED_TRACE(command);
    Json m = archived("gone.pdf");
    std::filesystem::remove(copy_of(m));
    EXPECT_EQ(err(command, {{"materialId", m["id"]}}).dump(),
              R"({"code":"conflict","message":"原件已不在受控目录中，请使用「重新定位」指回原文件"})");
    EXPECT_EQ(listed(m)["status"], "missing");
    EXPECT_EQ(err(command, {{"materialId", "nope"}}).dump(), R"({"code":"not_found","message":"材料不存在：nope"})");
  }
  EXPECT_FALSE(std::filesystem::exists(opener.log()));
  EXPECT_FALSE(std::filesystem::exists(bus.log()));
}

// A stored_path that leaves attachments, whether by a relative climb, an absolute path or a ..
// walk out of attachments/c1, counts as having no copy for check, open and reveal alike.
TEST_F(MaterialChecksTest, AStoredPathOutsideTheAttachmentsFolderHasNoCopy) {
  StubProgram opener("xdg-open"), bus("dbus-send");
  Json m = archived("a.pdf", "original bytes");
  std::filesystem::remove(copy_of(m));
  const std::string good = file("good.pdf", "original bytes");
  // A file beside the workspace that a tampered row points at; relocation must never touch it.
  const std::string outside = file("outside.pdf", "outside bytes");
  // A relative path that climbs out of the workspace and names outside.pdf through the scratch
  // folder's name.
  const std::string beside = "../" + files().filename().string() + "/outside.pdf";
  for (const std::string& stored : {beside, outside, "attachments/c1/../../" + beside}) {
    SCOPED_TRACE(stored);
    // Each round resets the status to archived, so material_check has to detect the escape again
    // instead of trusting the status.
    exec("UPDATE materials SET status = 'archived', stored_path = '" + stored + "'");
    Json missing = ok("material_check");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0]["id"], m["id"]);
    EXPECT_EQ(missing[0]["status"], "missing");
    for (const char* command : {"material_open", "material_reveal"}) {
      EXPECT_EQ(err(command, {{"materialId", m["id"]}}).dump(),
                R"({"code":"conflict","message":"原件已不在受控目录中，请使用「重新定位」指回原文件"})");
    }
    // Relocation refuses with io and quotes the stored path. outside.pdf keeps its bytes, and
    // attachments and staging stay empty.
    EXPECT_EQ(err("material_relocate", {{"materialId", m["id"]}, {"newPath", good}}).dump(),
              R"({"code":"io","message":"文件操作失败：存放路径 )" + stored +
                  R"( 不在 attachments 文件夹内，不能写入"})");
    EXPECT_EQ(listed(m)["status"], "missing");
    EXPECT_EQ(testing::read_file(outside), "outside bytes");
    EXPECT_EQ(workspace_files(), std::vector<std::string>{});
  }
  EXPECT_FALSE(std::filesystem::exists(opener.log()));
  EXPECT_FALSE(std::filesystem::exists(bus.log()));
}

// Shell metacharacters, quotes and a leading dash must reach xdg-open unchanged as a single
// argument, so the log holds exactly the path followed by one newline.
TEST_F(MaterialChecksTest, OpenPassesThePathAsOneArgumentWithoutAShell) {
  for (const char* name : {"x&y;$(z).pdf", "with blanks 'and' \"quotes\".pdf", "-dash.pdf"}) {
    SCOPED_TRACE(name);
    StubProgram opener("xdg-open");
    Json m = archived(name);
    const std::string path = ok("material_open", {{"materialId", m["id"]}});
    EXPECT_EQ(path, m["absolutePath"]);
    EXPECT_EQ(opener.logged(), path + "\n");
    EXPECT_EQ(listed(m)["lastCheckedAt"], m["lastCheckedAt"]);  // a present copy changes nothing
  }
}

// Reveal calls FileManager1.ShowItems on the session bus with the file URI and an empty startup
// id. When that call succeeds, xdg-open is never used.
TEST_F(MaterialChecksTest, RevealAsksTheFileManagerWithAnEncodedUri) {
  StubProgram bus("dbus-send"), opener("xdg-open");
  Json m = archived("x&y,z %.pdf");
  const std::string path = ok("material_reveal", {{"materialId", m["id"]}});
  EXPECT_EQ(path, m["absolutePath"]);
  const std::string uri = file_uri(path);
  // file_uri percent-encodes each reserved byte: & becomes %26, the comma %2C, the space %20 and %
  // itself %25.
  EXPECT_TRUE(uri.starts_with("file:///") && uri.ends_with("-x%26y%2Cz%20%25.pdf")) << uri;
  EXPECT_EQ(bus.logged(),
            "--session\n--print-reply\n--dest=org.freedesktop.FileManager1\n--type=method_call\n"
            "/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\narray:string:" +
                uri + "\nstring:\n");
  EXPECT_FALSE(std::filesystem::exists(opener.log()));
}

// Reveal falls back to opening the containing folder with xdg-open when the bus call fails or
// dbus-send cannot be found. With neither program on PATH, both reveal and open fail as internal.
TEST_F(MaterialChecksTest, RevealFallsBackToTheFolder) {
  Json m = archived("a.pdf");
  const std::string folder = copy_of(m).parent_path().string();
  {
    SCOPED_TRACE("the call fails");
    // Here dbus-send exits with status 1, which reveal takes as a failed call.
    StubProgram bus("dbus-send", 1), opener("xdg-open");
    ok("material_reveal", {{"materialId", m["id"]}});
    EXPECT_EQ(opener.logged(), folder + "\n");
  }
  {
    SCOPED_TRACE("no bus tool, then no opener either");
    StubProgram opener("xdg-open");
    const std::string old_path = std::getenv("PATH");
    // PATH now names only the folder of opener's log, so dbus-send is not found there but xdg-open
    // is.
    setenv("PATH", opener.log().parent_path().c_str(), 1);
    ok("material_reveal", {{"materialId", m["id"]}});
    EXPECT_EQ(opener.logged(), folder + "\n");
    setenv("PATH", "/nonexistent", 1);
    Json reveal = err("material_reveal", {{"materialId", m["id"]}});
    Json open = err("material_open", {{"materialId", m["id"]}});
    // PATH is restored before the checks run, so a failed expectation does not leave later tests
    // with the narrowed PATH.
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(reveal["code"], "internal");
    EXPECT_TRUE(reveal["message"].get<std::string>().starts_with("定位文件失败：")) << reveal;
    EXPECT_EQ(open["code"], "internal");
    EXPECT_TRUE(open["message"].get<std::string>().starts_with("打开文件失败：")) << open;
  }
}

}  // namespace
}  // namespace keva
