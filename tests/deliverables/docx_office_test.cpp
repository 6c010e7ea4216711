// An exported work log opened by a word processor: LibreOffice converts the .docx to PDF with a
// profile of its own, and the PDF's text holds the headings and the Chinese text. With
// KEVA_KEEP_PAGES set to a folder, the rendered pages are kept there as PNG files for a look.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "report_fixture.h"

namespace keva {
namespace {

namespace fs = std::filesystem;

// The standard output of a shell command line, and whether it exited 0.
std::pair<bool, std::string> run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return {false, out};
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  return {::pclose(pipe) == 0, out};
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class DocxOfficeTest : public testing::ReportTest {};

TEST_F(DocxOfficeTest, LibreOfficeOpensAnExportedWorkLog) {
  if (!run("command -v soffice").first || !run("command -v pdftotext").first)
    GTEST_SKIP() << "LibreOffice or poppler-utils is not installed";
  seed_case();
  set_now(kNow);
  Json log = preview("work_log", {{"includeInternal", true}, {"includeAttachments", true}});
  const std::string id = save("work_log", log["body"].get<std::string>())["id"];
  const fs::path docx = ok("report_export", {{"deliverableId", id}, {"format", "docx"}})["path"].get<std::string>();

  testing::TempDir work;
  const fs::path out = work.path() / "pdf";
  const std::string convert = "soffice -env:UserInstallation=file://" + (work.path() / "profile").string() +
                              " --headless --convert-to pdf --outdir " + quoted(out) + " " + quoted(docx);
  ASSERT_TRUE(run(convert).first) << convert;
  const fs::path pdf = out / (docx.stem().string() + ".pdf");
  ASSERT_TRUE(fs::exists(pdf));

  auto [read, text] = run("pdftotext -enc UTF-8 " + quoted(pdf) + " -");
  ASSERT_TRUE(read);
  for (const char* expected : {"办案日志 · 张三诉李四", "办案流水", "2025-03-11", "09:30 电话｜与委托人电话沟通",
                               "参与人：张三、律师甲", "附件：起诉状.pdf、证据目录.docx", "律师工作记录",
                               "[内部] 诉讼策略（v1）", "期间待办与期限", "本日志由岚序台账本地工作区生成"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // Marks are gone: no heading number signs, list hyphens or emphasis asterisks.
  EXPECT_EQ(text.find("# "), std::string::npos);
  EXPECT_EQ(text.find("**"), std::string::npos);

  auto [info_ok, info] = run("pdfinfo " + quoted(pdf));
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;

  if (const char* keep = std::getenv("KEVA_KEEP_PAGES")) {
    fs::create_directories(keep);
    EXPECT_TRUE(run("pdftoppm -png -r 80 " + quoted(pdf) + " " + quoted(fs::path(keep) / "work-log")).first);
  }
}

}  // namespace
}  // namespace keva
