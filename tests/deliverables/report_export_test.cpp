/*
 * Tests report_export, which writes a saved deliverable into the exports folder and marks the
 * record with its path and time. File names are built from the case's current title, the kind's
 * label and the version, made safe and short enough, with -2, -3 and so on added when a name is
 * taken. The tests cover format defaults, file bytes and mode, a cap of 100 names per base name,
 * and races injected through ScopedExportRaceHook between the name check and the write. They also
 * check that failed writes leave no file and that a file stays when the database refuses the mark.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "deliverables/report_export.h"
#include "report_fixture.h"
#include "zip_reader.h"

namespace keva {
namespace {

namespace fs = std::filesystem;

class ReportExportTest : public testing::ReportTest {
 protected:
  ReportExportTest() {
    set_now(kNow);
    case_id_ = make_case({{"title", "韩冬诉彭立新民间借贷纠纷"}});
  }
  // The folder the exports are written to, under the fixture's root.
  fs::path exports() const { return root() / "exports"; }
  Json export_as(const std::string& id, const char* format) {
    return ok("report_export", {{"deliverableId", id}, {"format", format}});
  }
  // The names in the exports folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const auto& entry : fs::directory_iterator(exports())) list.push_back(entry.path().filename().string());
    std::sort(list.begin(), list.end());
    return list;
  }
  // Reads the file in binary mode so line ends and every byte are compared as written.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(ReportExportTest, NamesAreFreeAndCarryTheCurrentCaseTitle) {
  save();
  const std::string v2 = save("work_log", "# 办案日志\r\n\r\n第一行\r\n第二行")["id"];
  // An empty format falls back to markdown, and the name carries the current case title, the
  // kind's label and the version.
  Json first = export_as(v2, "");
  EXPECT_EQ(first.dump(), Json({{"path", (exports() / "韩冬诉彭立新民间借贷纠纷-办案日志-v2.md").string()},
                                {"format", "markdown"},
                                {"directory", exports().string()}})
                              .dump());
  // The stored text's bytes: line ends kept, no byte-order mark, nothing added.
  EXPECT_EQ(read(first["path"].get<std::string>()), "# 办案日志\r\n\r\n第一行\r\n第二行");
  struct stat st {};
  ASSERT_EQ(::stat(first["path"].get<std::string>().c_str(), &st), 0);
  // Exported files are readable and writable by the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The plain name is taken, so the next markdown export gets -2. The docx below has a different
  // extension, so its plain name is still free.
  EXPECT_EQ(export_as(v2, "markdown")["path"], (exports() / "韩冬诉彭立新民间借贷纠纷-办案日志-v2-2.md").string());
  EXPECT_EQ(export_as(v2, " docx ")["path"], (exports() / "韩冬诉彭立新民间借贷纠纷-办案日志-v2.docx").string());

  // A folder and a dangling link take names as much as files do.
  fs::create_directory(exports() / "韩冬诉彭立新民间借贷纠纷-办案日志-v2-3.md");
  fs::create_symlink("nowhere", exports() / "韩冬诉彭立新民间借贷纠纷-办案日志-v2-4.md");
  EXPECT_EQ(export_as(v2, "")["path"], (exports() / "韩冬诉彭立新民间借贷纠纷-办案日志-v2-5.md").string());
  EXPECT_FALSE(fs::exists(exports() / "nowhere"));

  // Only the part after the last slash or backslash is kept, and the colon becomes an underscore,
  // giving "丙_丁".
  ok("case_update", {{"caseId", case_id_}, {"input", {{"title", "甲/乙\\丙:丁"}}}});
  EXPECT_EQ(export_as(v2, "")["path"], (exports() / "丙_丁-办案日志-v2.md").string());
}

TEST_F(ReportExportTest, LongTitlesAreShortened) {
  const std::string v1 = save()["id"];
  std::string title;
  for (int i = 0; i < 75; ++i) title += "长";
  ok("case_update", {{"caseId", case_id_}, {"input", {{"title", title}}}});
  // Over 80 characters without a dot: the first 60 only, kind and version lost.
  EXPECT_EQ(export_as(v1, "")["path"], (exports() / (title.substr(0, 60 * 3) + ".md")).string());
  // A taken name that has been shortened still gets its -2 suffix.
  EXPECT_EQ(export_as(v1, "")["path"], (exports() / (title.substr(0, 60 * 3) + "-2.md")).string());

  // With a dot the extension stays whole and would pass the 255 bytes of a Linux name: the name
  // is cut by whole characters, never the number or the file's own extension.
  ok("case_update", {{"caseId", case_id_}, {"input", {{"title", "甲." + title + title}}}});
  const std::string plain = fs::path(export_as(v1, "docx")["path"].get<std::string>()).filename().string();
  const std::string second = fs::path(export_as(v1, "docx")["path"].get<std::string>()).filename().string();
  EXPECT_EQ(plain.size(), 255u);  // "甲." (4 bytes), 82 × "长" (246), ".docx" (5)
  EXPECT_TRUE(plain.starts_with("甲.长") && plain.ends_with("长.docx")) << plain;
  // The suffix fits by cutting more title characters, never by dropping "-2" or ".docx".
  EXPECT_LE(second.size(), 255u);
  EXPECT_TRUE(second.ends_with("长-2.docx")) << second;
}

TEST_F(ReportExportTest, FormatAndMark) {
  const std::string v1 = save()["id"];
  const std::string docx = ok("report_save", {{"input",
                                                {{"caseId", case_id_},
                                                 {"kind", "review_summary"},
                                                 {"title", "t"},
                                                 {"periodStart", kFrom},
                                                 {"periodEnd", kTo},
                                                 {"body", "# 复盘"},
                                                 {"format", "docx"}}}})["id"];
  // A blank format uses the format stored in the record, here docx.
  EXPECT_EQ(export_as(docx, "  ")["format"], "docx");
  EXPECT_EQ(call("report_export", {{"deliverableId", v1}, {"format", "DOCX"}}).text(),
            R"(err {"code":"validation","message":"导出格式不在允许范围内：DOCX"})");
  EXPECT_EQ(call("report_export", {{"deliverableId", "none"}, {"format", "docx"}}).text(),
            R"(err {"code":"not_found","message":"输出物不存在：none"})");
  // A missing format key is refused by the request reader before the store is reached.
  EXPECT_NE(call("report_export", {{"deliverableId", v1}}).json.find("missing required key format"), std::string::npos);

  set_now("2025-03-21T02:00:00Z");
  // The folder is removed first to show that export creates it again.
  fs::remove_all(exports());
  Json written = export_as(v1, "docx");
  Json record = ok("report_get", {{"deliverableId", v1}});
  EXPECT_EQ(record["exportedAt"], "2025-03-21T02:00:00.000Z");
  EXPECT_EQ(record["exportPath"], written["path"]);
  // Exporting sets exportedAt and exportPath but leaves updatedAt alone.
  EXPECT_EQ(record["updatedAt"], "2025-03-20T02:00:00.000Z");
  testing::ZipRead zip = testing::read_zip(read(written["path"].get<std::string>()));
  ASSERT_EQ(zip.fault, "");
  EXPECT_NE(zip.entries.at(2).data.find(R"(<w:t xml:space="preserve">标题</w:t>)"), std::string::npos);
}

TEST_F(ReportExportTest, OneHundredNamesThenRefused) {
  const std::string v1 = save()["id"];
  const std::string v2 = save()["id"];
  for (int i = 0; i < 100; ++i) export_as(v1, "markdown");
  EXPECT_EQ(names().size(), 100u);
  // "-" sorts before ".", so the plain name "…-v1.md" sorts after every "…-v1-N.md".
  EXPECT_EQ(names().back(), "韩冬诉彭立新民间借贷纠纷-办案日志-v1.md");
  const std::string mark = ok("report_get", {{"deliverableId", v1}})["exportPath"];
  // The 101st name is refused with an export error, writes nothing and keeps the last mark.
  EXPECT_EQ(call("report_export", {{"deliverableId", v1}, {"format", "markdown"}}).text(),
            R"(err {"code":"export","message":"导出失败：同名导出文件过多，请先整理导出目录"})");
  EXPECT_EQ(names().size(), 100u);
  EXPECT_EQ(ok("report_get", {{"deliverableId", v1}})["exportPath"], mark);
  // The cap is per base name: the docx name and v2's name are still free.
  export_as(v1, "docx");
  export_as(v2, "markdown");
  EXPECT_EQ(names().size(), 102u);
}

TEST_F(ReportExportTest, AFileThatAppearsMeanwhileIsNeverOverwritten) {
  const std::string v1 = save()["id"];
  std::vector<fs::path> offered;
  {
    // Another writer takes each name the moment it is found free, twice.
    ScopedExportRaceHook hook([&](const fs::path& path) {
      offered.push_back(path);
      if (offered.size() <= 2) std::ofstream(path) << "theirs";
    });
    // After the plain name and -2 are taken by the hook, the export settles on -3.
    EXPECT_EQ(export_as(v1, "markdown")["path"], (exports() / "韩冬诉彭立新民间借贷纠纷-办案日志-v1-3.md").string());
  }
  ASSERT_EQ(offered.size(), 3u);
  // The files the other writer made are not overwritten.
  EXPECT_EQ(read(offered[0]), "theirs");
  EXPECT_EQ(read(offered[1]), "theirs");
  EXPECT_EQ(read(offered[2]), "# 标题\n\n正文");
}

TEST_F(ReportExportTest, FailedWritesLeaveNoFile) {
  // A 3 MiB body, larger than the 1 MiB file-size limit set below.
  const std::string v1 = save("work_log", std::string(3 << 20, 'x'))["id"];
  {
    // The folder vanishes between the name test and the write.
    ScopedExportRaceHook hook([&](const fs::path&) { fs::remove_all(exports()); });
    // The missing folder gives an io error, and no path is marked.
    EXPECT_EQ(call("report_export", {{"deliverableId", v1}, {"format", "markdown"}}).text(),
              R"x(err {"code":"io","message":"文件操作失败：No such file or directory (os error 2)"})x");
  }
  EXPECT_TRUE(ok("report_get", {{"deliverableId", v1}})["exportPath"].is_null());

  // The disk takes only part of the file. The database's own files stay below the limit.
  fs::create_directory(exports());
  // Truncating the write-ahead log keeps the database's own writes during the call below the
  // limit.
  ASSERT_TRUE(db().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  // By default SIGXFSZ ends the process when a write passes RLIMIT_FSIZE. Ignoring it turns the
  // failure into an EFBIG error instead.
  sigaction(SIGXFSZ, &ignore, &before);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1 << 20;
  setrlimit(RLIMIT_FSIZE, &small);
  testing::Answer full = call("report_export", {{"deliverableId", v1}, {"format", "markdown"}});
  // The limit and the signal action are restored before any assertion can return early.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &before, nullptr);
  EXPECT_EQ(full.text(), R"x(err {"code":"io","message":"文件操作失败：File too large (os error 27)"})x");
  // The partly written file is removed again, and a later export under the normal limit succeeds.
  EXPECT_TRUE(names().empty());
  EXPECT_TRUE(ok("report_get", {{"deliverableId", v1}})["exportPath"].is_null());
  export_as(v1, "markdown");
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(ReportExportTest, AnExportThatCannotBeRecordedKeepsItsFile) {
  const std::string v1 = save()["id"];
  const fs::path plain = exports() / "韩冬诉彭立新民间借贷纠纷-办案日志-v1.md";
  export_as(v1, "markdown");
  const Json before = ok("report_get", {{"deliverableId", v1}});

  // The database refuses the mark: its error is the answer, the new file stays, the old mark too.
  ASSERT_TRUE(db().exec("CREATE TRIGGER refuse_mark BEFORE UPDATE OF export_path ON deliverables "
                        "BEGIN SELECT RAISE(ABORT, 'mark refused'); END")
                  .ok());
  // The trigger makes the update of export_path fail, so the database's message is the answer even
  // though the file was written.
  EXPECT_EQ(call("report_export", {{"deliverableId", v1}, {"format", "markdown"}}).text(),
            R"(err {"code":"db","message":"数据库操作失败：mark refused"})");
  const fs::path second = exports() / "韩冬诉彭立新民间借贷纠纷-办案日志-v1-2.md";
  EXPECT_EQ(read(second), "# 标题\n\n正文");
  const Json after = ok("report_get", {{"deliverableId", v1}});
  // The record still points at the earlier export, with its earlier time.
  EXPECT_EQ(after["exportPath"], plain.string());
  EXPECT_EQ(after["exportedAt"], before["exportedAt"]);
  ASSERT_TRUE(db().exec("DROP TRIGGER refuse_mark").ok());

  // The row goes between the name test and the write: the file written stays all the same.
  {
    // The hook deletes the row after the name check, so the write still happens and the mark then
    // finds no record.
    ScopedExportRaceHook hook([&](const fs::path&) { ASSERT_TRUE(db().exec("DELETE FROM deliverables").ok()); });
    EXPECT_EQ(call("report_export", {{"deliverableId", v1}, {"format", "markdown"}}).text(),
              R"(err {"code":"not_found","message":"输出物不存在：)" + v1 + R"("})");
  }
  // The file written before the not_found answer is kept under -3.
  EXPECT_EQ(read(exports() / "韩冬诉彭立新民间借贷纠纷-办案日志-v1-3.md"), "# 标题\n\n正文");
}

}  // namespace
}  // namespace keva
