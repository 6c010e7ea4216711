/*
 * Tests the mapping from file names to extension, media kind and media type, then the
 * material_preview and material_archive commands. Preview checks every path, refuses the whole
 * list at the first bad one and returns one item per distinct file. Archive copies each source
 * into attachments/<caseId>/<id>-<safe name>, records a row per copy, and on any refusal or
 * failure leaves no copy, no row and an empty recovery/staging folder. Further tests cover large
 * copies, the write probe in the attachments and staging folders, file-system-safe stored names
 * and strict reading of argument records.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "materials/media_kinds.h"
#include "material_fixture.h"
#include "util/digest.h"

namespace keva {
namespace {

using testing::MaterialWorkspace;

// Concatenates n copies of s; n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The extension is the text after the last dot of the final path component, with only ASCII
// letters lowercased; dot-leading names, a trailing dot and ".." have none. Kind and type are
// looked up separately, so bmp is an image kind with the generic octet-stream type.
TEST(MediaKindsTest, ExtensionKindAndType) {
  struct Case {
    const char* name;
    const char* extension;
    const char* kind;
    const char* type;
  };
  const Case cases[] = {
      {"Report.PDF", "pdf", "pdf", "application/pdf"},
      {"archive.tar.GZ", "gz", "other", "application/octet-stream"},
      {".profile", "", "other", "application/octet-stream"},
      {"README", "", "other", "application/octet-stream"},
      {"notes.", "", "other", "application/octet-stream"},
      {"..", "", "other", "application/octet-stream"},
      {"photo.bmp", "bmp", "image", "application/octet-stream"},
      {"scan.JPEG", "jpeg", "image", "image/jpeg"},
      {"slides.pptx", "pptx", "document", "application/octet-stream"},
      {"contract.docx", "docx", "document",
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"page.html", "html", "text", "application/octet-stream"},
      {"data.Json", "json", "text", "application/json"},
      {"mail.eml", "eml", "mail", "application/octet-stream"},
      {"dir.pdf/合同.Ｐdf", "Ｐdf", "other", "application/octet-stream"},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_extension(c.name), c.extension);
    EXPECT_EQ(media_kind_of(c.name), c.kind);
    EXPECT_EQ(media_type_of(c.name), c.type);
  }
}

class PreviewTest : public MaterialWorkspace {};

// The sub/.. spelling and the symbolic link both reach Report.PDF, so they add no items; the first
// path keeps its spelling. README's 7 bytes are the default file content.
TEST_F(PreviewTest, OneItemPerFileInOrderOfFirstAppearance) {
  const std::string report = file("Report.PDF", "12345");
  const std::string other = file("sub/README");
  const std::string same_report = (files() / "sub" / ".." / "Report.PDF").string();
  std::filesystem::create_symlink(report, files() / "link.txt");
  const std::string link = (files() / "link.txt").string();
  EXPECT_EQ(ok("material_preview", {{"paths", {report, other, same_report, link}}}).dump(),
            Json::array({{{"path", report}, {"name", "Report.PDF"}, {"sizeBytes", 5}, {"extension", "pdf"}, {"kind", "pdf"}},
                         {{"path", other}, {"name", "README"}, {"sizeBytes", 7}, {"extension", ""}, {"kind", "other"}}})
                .dump());
}

// Missing files, a dangling link and a path with an embedded NUL all report "not found", while a
// directory and a FIFO share the directory message. The pipe case shows the bad path is reported
// even when it comes first.
TEST_F(PreviewTest, RefusesTheWholeListAtTheFirstBadPath) {
  const std::string good = file("a.txt");
  const std::string folder = (files() / "folder").string();
  std::filesystem::create_directory(folder);
  const std::string pipe = fifo("pipe.pdf");
  const std::string missing = (files() / "missing.pdf").string();
  std::filesystem::create_symlink(files() / "nowhere", files() / "dangling.pdf");
  const std::string dangling = (files() / "dangling.pdf").string();
  struct Case {
    std::vector<std::string> paths;
    std::string message;
  };
  const Case cases[] = {
      {{}, "请选择至少一个文件"},
      {std::vector<std::string>(101, good), "一次最多归档 100 个文件"},
      {{good, missing}, "文件不存在：" + missing},
      {{good, dangling}, "文件不存在：" + dangling},
      {{good + std::string(1, '\0') + "x"}, "文件不存在：" + good + std::string(1, '\0') + "x"},
      {{good, folder}, "暂只支持归档单个文件，请勿选择目录：" + folder},
      {{pipe, good}, "暂只支持归档单个文件，请勿选择目录：" + pipe},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(err("material_preview", {{"paths", c.paths}}).dump(),
              Json({{"code", "validation"}, {"message", c.message}}).dump());
  }
  // The 100-path limit counts entries before duplicates collapse: 100 copies of one path are
  // accepted and give a single item.
  EXPECT_EQ(ok("material_preview", {{"paths", std::vector<std::string>(100, good)}}).size(), 1u);
}

class ArchiveTest : public MaterialWorkspace {};

// Unlike preview, archive keeps duplicates: each of the three inputs gets its own copy and id, in
// input order.
TEST_F(ArchiveTest, CopiesEachFileAndRecordsItInInputOrder) {
  const std::string pdf = file("起诉状.PDF", "pdf bytes");
  const std::string photo = file("photo.bmp", "");
  Json list = archive({{"caseId", "c1"}, {"note", "  原件  "}, {"paths", {pdf, photo, pdf}}});
  ASSERT_EQ(list.size(), 3u);
  const struct {
    const char* name;
    const char* content;
    const char* kind;
    const char* type;
  } expected[] = {{"起诉状.PDF", "pdf bytes", "pdf", "application/pdf"},
                  {"photo.bmp", "", "image", "application/octet-stream"},
                  {"起诉状.PDF", "pdf bytes", "pdf", "application/pdf"}};
  for (size_t i = 0; i < 3; ++i) {
    const Json& m = list[i];
    SCOPED_TRACE(m.dump());
    const std::string id = m["id"];
    // storedPath is relative to the workspace root and absolutePath is the root joined with it;
    // the stored name keeps the original name after the id.
    EXPECT_EQ(m["storedPath"], "attachments/c1/" + id + "-" + expected[i].name);
    EXPECT_EQ(m["absolutePath"], root().string() + "/" + m["storedPath"].get<std::string>());
    EXPECT_EQ(testing::read_file(m["absolutePath"].get<std::string>()), expected[i].content);
    EXPECT_EQ(m["sha256"], sha256_file(m["absolutePath"].get<std::string>())->sha256);
    EXPECT_EQ(m["sizeBytes"], std::string(expected[i].content).size());
    EXPECT_EQ(m["originalName"], expected[i].name);
    EXPECT_EQ(m["mediaKind"], expected[i].kind);
    EXPECT_EQ(m["mediaType"], expected[i].type);
    // With no category, source or event given, the defaults appear and both event fields are null;
    // the note is trimmed.
    EXPECT_EQ(m["category"], "其他");
    EXPECT_EQ(m["source"], "file");
    EXPECT_EQ(m["note"], "原件");
    EXPECT_EQ(m["status"], "archived");
    EXPECT_EQ(m["caseTitle"], "张三诉李四");
    EXPECT_TRUE(m["eventId"].is_null() && m["eventTitle"].is_null());
    // The whole batch shares one archive time, which also serves as the first check time.
    EXPECT_EQ(m["archivedAt"], list[0]["archivedAt"]);
    EXPECT_EQ(m["lastCheckedAt"], m["archivedAt"]);
  }
  EXPECT_NE(list[0]["id"], list[2]["id"]);
  // A successful archive leaves nothing behind in the staging folder.
  EXPECT_TRUE(testing::files_under(root() / "recovery" / "staging").empty());
  EXPECT_EQ(testing::read_file(pdf), "pdf bytes");  // the source is only read
}

// The content grows until it holds at least (3 << 20) + 12345 = 3158073 bytes, so the digest and
// size must cover the full copy, not a leading block.
TEST_F(ArchiveTest, TheDigestCoversEveryByteOfALargeCopy) {
  std::string content;
  for (int i = 0; content.size() < (3 << 20) + 12345; ++i) content += std::to_string(i) + ",";
  const std::string path = file("large.bin", content);
  Json m = archive({{"caseId", "c1"}, {"paths", {path}}})[0];
  EXPECT_EQ(m["sizeBytes"], content.size());
  EXPECT_EQ(m["sha256"], sha256_file(path)->sha256);
  EXPECT_EQ(testing::read_file(m["absolutePath"].get<std::string>()), content);
}

TEST_F(ArchiveTest, NormalisesSourceAndCategory) {
  const std::string f = file("a.txt");
  struct Case {
    const char* source;
    const char* category;
    const char* stored_source;
    const char* stored_category;
  };
  // Both values are trimmed, including an ideographic space; a blank source becomes "file" and a
  // blank category becomes the default.
  const Case cases[] = {{" image ", "\u3000证据材料 ", "image", "证据材料"}, {"", " ", "file", "其他"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Json m = archive({{"caseId", "c1"}, {"source", c.source}, {"category", c.category}, {"paths", {f}}})[0];
    EXPECT_EQ(m["source"], c.stored_source);
    EXPECT_EQ(m["category"], c.stored_category);
  }
}

// Refusals run in order: case checks, path count, source (case-sensitive), event conflict, then
// each file, then whether the case id can be a folder name. Files share one message here, unlike
// preview.
TEST_F(ArchiveTest, RefusalsLeaveNoFileAndNoRow) {
  const std::string good = file("good.pdf");
  const std::string folder = (files() / "folder").string();
  std::filesystem::create_directory(folder);
  const std::string pipe = fifo("pipe.pdf");
  const std::string missing = (files() / "missing.pdf").string();
  // Case ids of a tampered database that would lead the case folder out of attachments.
  const std::string climbing = "../" + files().filename().string() + "/climbed";
  const std::string absolute = (files() / "absolute").string();
  // Inserts case ids directly into the database, past the usual validation, so only the
  // folder-name check stands in the way.
  exec("INSERT INTO cases (id, title, status, created_at, updated_at) VALUES ('" + climbing +
       "', 'x', 'active', 't', 't'), ('" + absolute + "', 'y', 'active', 't', 't')");
  struct Case {
    const char* name;
    Json input;
    std::string error;
  };
  const Case cases[] = {
      {"unknown case", {{"caseId", "nope"}, {"paths", {good}}},
       R"({"code":"not_found","message":"案件不存在：nope"})"},
      {"archived case", {{"caseId", "ca"}, {"paths", {good}}},
       R"({"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})"},
      {"no path", {{"caseId", "c1"}, {"paths", Json::array()}},
       R"({"code":"validation","message":"请选择至少一个文件"})"},
      {"101 paths", {{"caseId", "c1"}, {"paths", std::vector<std::string>(101, good)}},
       R"({"code":"validation","message":"一次最多归档 100 个文件"})"},
      {"upper-case source", {{"caseId", "c1"}, {"source", "IMAGE"}, {"paths", {good}}},
       R"({"code":"validation","message":"材料来源不在允许范围内：IMAGE"})"},
      {"empty event id with a new event",
       {{"caseId", "c1"}, {"eventId", ""}, {"newEvent", {{"title", "收到"}, {"occurredAt", "2025-01-01T00:00:00Z"}}},
        {"paths", {good}}},
       R"({"code":"validation","message":"不能同时关联既有事件和新建事件"})"},
      {"folder after a good file", {{"caseId", "c1"}, {"paths", {good, folder}}},
       Json({{"code", "validation"}, {"message", "文件不存在或不是普通文件：" + folder}}).dump()},
      {"FIFO after a good file", {{"caseId", "c1"}, {"paths", {good, good, pipe}}},
       Json({{"code", "validation"}, {"message", "文件不存在或不是普通文件：" + pipe}}).dump()},
      {"missing after a good file", {{"caseId", "c2"}, {"paths", {good, missing}}},
       Json({{"code", "validation"}, {"message", "文件不存在或不是普通文件：" + missing}}).dump()},
      {"a text with NUL names no file", {{"caseId", "c1"}, {"paths", {good + std::string(1, '\0')}}},
       Json({{"code", "validation"}, {"message", "文件不存在或不是普通文件：" + good + std::string(1, '\0')}}).dump()},
      {"a case id that climbs out", {{"caseId", climbing}, {"paths", {good}}},
       Json({{"code", "io"}, {"message", "文件操作失败：案卷编号 " + climbing + " 不能用作 attachments 中的文件夹名"}})
           .dump()},
      {"an absolute case id", {{"caseId", absolute}, {"paths", {good}}},
       Json({{"code", "io"}, {"message", "文件操作失败：案卷编号 " + absolute + " 不能用作 attachments 中的文件夹名"}})
           .dump()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(err("material_archive", {{"input", c.input}}).dump(), c.error);
    EXPECT_EQ(workspace_files(), std::vector<std::string>());
    EXPECT_EQ(material_rows(), 0);
  }
  // Neither path outside attachments was created.
  EXPECT_FALSE(std::filesystem::exists(files() / "climbed"));
  EXPECT_FALSE(std::filesystem::exists(absolute));
}

TEST_F(ArchiveTest, AFailureMidwayRemovesEveryCopy) {
  const std::string first = file("first.pdf", repeat("x", 200000));
  // Opens as a regular file for root too, and fails on the first read.
  const std::string unreadable = "/proc/self/mem";
  // Two copies of the first file succeed before the unreadable source fails, so the test shows
  // those copies and the c1 folder are removed again.
  Json e = err("material_archive", {{"input", {{"caseId", "c1"}, {"paths", {first, first, unreadable, first}}}}});
  EXPECT_EQ(e["code"], "io");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("文件操作失败：")) << e;
  EXPECT_EQ(workspace_files(), std::vector<std::string>());
  EXPECT_FALSE(std::filesystem::exists(root() / "attachments" / "c1"));

  // The rows fail after every file is in place: the copies go again and nothing is recorded.
  exec("CREATE TRIGGER refuse AFTER INSERT ON materials WHEN NEW.original_name = 'last.pdf' "
       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  e = err("material_archive", {{"input", {{"caseId", "c1"}, {"paths", {first, file("last.pdf")}}}}});
  EXPECT_EQ(e.dump(), R"({"code":"db","message":"数据库操作失败：refused by test"})");
  EXPECT_EQ(workspace_files(), std::vector<std::string>());
  EXPECT_EQ(material_rows(), 0);
}

// A regular file stands where the attachments folder should be; the archive fails with io before
// anything reaches staging.
TEST_F(ArchiveTest, AnUnwritableAttachmentsFolderIsRefusedBeforeStaging) {
  std::filesystem::remove_all(root() / "attachments");
  std::ofstream(root() / "attachments") << "not a folder";
  Json e = err("material_archive", {{"input", {{"caseId", "c1"}, {"paths", {file("a.pdf")}}}}});
  EXPECT_EQ(e["code"], "io");
  EXPECT_TRUE(testing::files_under(root() / "recovery" / "staging").empty());
  EXPECT_EQ(material_rows(), 0);
}

// In both folders the probe name is first taken by a hard link, then by a symbolic link, to a file
// holding "precious"; archiving must not write through either link.
TEST_F(ArchiveTest, TheWriteTestLeavesLinksPlantedAtItsOldNameAlone) {
  const std::filesystem::path folders[] = {root() / "attachments", root() / "recovery" / "staging"};
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard links" : "symbolic links");
    std::vector<std::string> targets;
    for (const std::filesystem::path& folder : folders) {
      targets.push_back(file("target-" + std::to_string(targets.size()), "precious"));
      // Clears the entry left by the previous round before planting the new link.
      std::filesystem::remove(folder / ".keva-write-probe");
      if (hard)
        std::filesystem::create_hard_link(targets.back(), folder / ".keva-write-probe");
      else
        std::filesystem::create_symlink(targets.back(), folder / ".keva-write-probe");
    }
    archive({{"caseId", "c1"}, {"paths", {file("a.pdf")}}});
    for (const std::string& target : targets) EXPECT_EQ(testing::read_file(target), "precious");
    for (const std::filesystem::path& folder : folders) {
      // The planted name stays, and the test's own file is gone again.
      std::vector<std::string> names;
      // Subfolders are skipped, so the archived copy under attachments/c1 is not counted; only the
      // planted name may remain.
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (!entry.is_directory()) names.push_back(entry.path().filename());
      EXPECT_EQ(names, std::vector<std::string>{".keva-write-probe"}) << folder;
    }
  }
}

// The stored name "<id>-<safe>" must stay within 255 bytes. Each of these characters takes 3 bytes
// in UTF-8: 72 copies take 216 bytes, and 71 plus ".pdf" take 217, with the extension kept.
TEST_F(ArchiveTest, LongAndUnsafeNamesFitTheFileSystem) {
  struct Case {
    std::string name;
    std::string safe;  // the stored name after "<id>-"
  };
  const std::string eighty = repeat("案", 80);  // 240 bytes: the id prefix would pass 255
  const Case cases[] = {
      {eighty, repeat("案", 72)},
      {repeat("证", 76) + ".pdf", repeat("证", 71) + ".pdf"},
      {repeat("合", 81) + ".pdf", repeat("合", 60) + ".pdf"},
      {"x&y;$(z) \"a\".pdf", "x&y;$(z) _a_.pdf"},
      {"..hidden.txt", "hidden.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.name);
    Json m = archive({{"caseId", "c1"}, {"paths", {path}}})[0];
    const std::string stored = m["storedPath"];
    const std::string stored_name = stored.substr(stored.rfind('/') + 1);
    EXPECT_LE(stored_name.size(), 255u);
    EXPECT_EQ(stored_name, m["id"].get<std::string>() + "-" + c.safe);
    EXPECT_EQ(m["originalName"], c.name);
    EXPECT_EQ(testing::read_file(m["absolutePath"].get<std::string>()), "content");
  }
}

// The array form needs all seven fields with paths last; a null source is refused while a null
// eventId is accepted, and a new event needs its occurredAt.
TEST_F(ArchiveTest, ArgumentRecordsAreReadStrictly) {
  const std::string f = file("a.pdf");
  struct Case {
    const char* name;
    Json input;
    bool accepted;
  };
  const Case cases[] = {
      {"array with all seven", Json::array({"c1", nullptr, nullptr, "", "", "", {f}}), true},
      {"array without paths", Json::array({"c1", nullptr, nullptr, "", "", ""}), false},
      {"null source", {{"caseId", "c1"}, {"source", nullptr}, {"paths", {f}}}, false},
      {"null event id", {{"caseId", "c1"}, {"eventId", nullptr}, {"paths", {f}}}, true},
      {"missing paths", {{"caseId", "c1"}}, false},
      {"new event without a time", {{"caseId", "c1"}, {"newEvent", {{"title", "t"}}}, {"paths", {f}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // call returns the reply without asserting, so both accepted and refused answers can be
    // checked.
    testing::Answer a = call("material_archive", {{"input", c.input}});
    EXPECT_EQ(a.ok, c.accepted) << a.json;
    if (!c.accepted) EXPECT_TRUE(a.value().is_string()) << a.json;  // the plain-text refusal
  }
}

}  // namespace
}  // namespace keva
