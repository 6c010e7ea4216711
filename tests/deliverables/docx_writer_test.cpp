/*
 * Tests the .docx writer at two levels. docx_document_xml turns a light Markdown text into
 * WordprocessingML paragraphs: headings, list and emphasis marks, trimming, escaping, and dropping
 * characters XML cannot carry. build_report_docx packs that part with three fixed parts into a
 * deterministic ZIP archive, whose headers are checked field by field. paragraph() and
 * paragraphs_of() rebuild the expected XML and cut the paragraphs out of the writer's output, so
 * each case compares only the body. A further test runs xmllint, when it is installed, on hostile
 * input.
 */
#include "deliverables/docx_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "test_support.h"
#include "zip_reader.h"

namespace keva {
namespace {

using testing::read_zip;
using testing::ZipRead;

// Every non-empty paragraph starts this way, with 80 twips of spacing before and after.
constexpr std::string_view kParagraphHead = R"(<w:p><w:pPr><w:spacing w:before="80" w:after="80"/></w:pPr><w:r><w:rPr>)";

// The paragraph the writer makes of a heading (size 26, 30, 36) or a body line (22).
std::string paragraph(int size, std::string_view text) {
  // Sizes are in half-points, so 36 is an 18-point heading. Only the body size, 22, is not bold.
  std::string s(kParagraphHead);
  if (size != 22) s += "<w:b/>";
  s += "<w:sz w:val=\"" + std::to_string(size) + "\"/><w:szCs w:val=\"" + std::to_string(size) +
       R"("/><w:rFonts w:ascii="Segoe UI" w:eastAsia="微软雅黑"/></w:rPr><w:t xml:space="preserve">)";
  // The text is inserted as given, so expected strings must already be escaped.
  s += text;
  return s + "</w:t></w:r></w:p>";
}

// The paragraphs of word/document.xml, between <w:body> and <w:sectPr>.
std::string paragraphs_of(std::string_view body) {
  std::string xml = docx_document_xml(body);
  // 8 is the length of "<w:body>". The result stops before <w:sectPr>, leaving only the
  // paragraphs.
  size_t start = xml.find("<w:body>") + 8;
  return xml.substr(start, xml.find("<w:sectPr>") - start);
}

TEST(DocxWriter, LineRules) {
  struct Case {
    const char* name;
    std::string body;
    std::string paragraphs;
  };
  // A paragraph with an empty run, as opposed to "<w:p/>", which is what a blank line becomes.
  const std::string empty_run = paragraph(22, "");
  // The heading levels #, ## and ### map to sizes 36, 30 and 26. A mark needs a following space
  // and no indent. Trailing U+3000, no-break space and tab are trimmed, but U+200B is not. "- " is
  // removed once, even after a heading. ** and ` are removed and single asterisks kept, and & is
  // escaped first, so "&amp;" becomes "&amp;amp;". Control characters other than tab, U+FFFE and
  // U+FFFF are dropped, and each invalid UTF-8 byte becomes U+FFFD.
  const Case cases[] = {
      {"empty body", "", ""},
      {"CRLF lines: heading, empty, text", "# 标题\r\n\r\n正文\r\n",
       paragraph(36, "标题") + "<w:p/>" + paragraph(22, "正文")},
      {"final line without line feed", "a\nb", paragraph(22, "a") + paragraph(22, "b")},
      {"one line feed is one empty line", "\n", "<w:p/>"},
      {"heading sizes in order", "### 三\n## 二\n# 一", paragraph(26, "三") + paragraph(30, "二") + paragraph(36, "一")},
      {"marks need their space", "#x\n#### x\n##", paragraph(22, "#x") + paragraph(22, "#### x") + paragraph(22, "##")},
      {"heading of marks only trims to body text", "## ", paragraph(22, "##")},
      {"indented heading stays text", "  ## z", paragraph(22, "  ## z")},
      {"spaces only and trailing ideographic space", "   \n尾\u3000\u00a0\t", "<w:p/>" + paragraph(22, "尾")},
      {"U+200B is not white space", "a\u200b", paragraph(22, "a\u200b")},
      {"list marks, repeated and after a heading", "- - x\n## - 要点\n-x\n---\n-  y",
       paragraph(22, "x") + paragraph(30, "要点") + paragraph(22, "-x") + paragraph(22, "---") + paragraph(22, " y")},
      {"a line of marks only keeps an empty run", "- **", empty_run},
      {"emphasis and code marks", "- **09:30 电话｜沟通**\n**致：** 张三\n`代码` ***x*** *****",
       paragraph(22, "09:30 电话｜沟通") + paragraph(22, "致： 张三") + paragraph(22, "代码 *x* *")},
      {"marks removed once each", "*`*", paragraph(22, "**")},
      {"detail lines keep their indent", "  参与人：张三", paragraph(22, "  参与人：张三")},
      {"escapes, ampersand first", "a&b<c>d\"e'f &amp;", paragraph(22, "a&amp;b&lt;c&gt;d&quot;e&apos;f &amp;amp;")},
      {"characters XML cannot carry are dropped",
       std::string("a\x01") + std::string(1, '\0') + "b\x0b\x1f" + "c\uffff\ufffe\ufffdd\te",
       paragraph(22, "abc\ufffdd\te")},
      {"invalid UTF-8 becomes U+FFFD", "x\xff\xfey", paragraph(22, "x\ufffd\ufffdy")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paragraphs_of(c.body), c.paragraphs);
  }
}

TEST(DocxWriter, PackageHoldsFourFixedEntries) {
  const std::string body = "# 办案日志 · 张三诉李四\n\n- 案件：张三诉李四\n";
  Result<std::string> package = build_report_docx(body);
  ASSERT_TRUE(package.ok());
  // read_zip leaves fault empty only when the archive parses.
  ZipRead zip = read_zip(*package);
  ASSERT_EQ(zip.fault, "");
  ASSERT_EQ(zip.entries.size(), 4u);
  EXPECT_EQ(zip.comment_length, 0);
  struct Expected {
    const char* name;
    uint32_t size;
    uint32_t crc;
  };
  // The size 0 of word/document.xml means its size and CRC are not checked here, since they depend
  // on the body.
  const Expected fixed[] = {{"[Content_Types].xml", 429, 0xD7336E79},
                            {"_rels/.rels", 297, 0xEA37FD9B},
                            {"word/document.xml", 0, 0},
                            {"word/_rels/document.xml.rels", 140, 0x9F1F1B86}};
  size_t compressed_total = 0;
  for (size_t i = 0; i < 4; ++i) {
    const testing::ZipEntry& e = zip.entries[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, fixed[i].name);
    if (fixed[i].size) {
      EXPECT_EQ(e.size, fixed[i].size);
      EXPECT_EQ(e.crc, fixed[i].crc);
    }
    // Every entry is deflated (method 8) with a fixed date and time and no extra fields, so two
    // builds from the same body give the same bytes.
    EXPECT_EQ(e.method, 8);
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.version_needed, 20);
    EXPECT_EQ(e.dos_date, 0x0021);
    EXPECT_EQ(e.dos_time, 0);
    EXPECT_EQ(e.extra_length, 0);
    EXPECT_EQ(e.comment_length, 0);
    // The upper 16 bits hold a Unix mode: a regular file with permissions 0644.
    EXPECT_EQ(e.external_attributes >> 16, 0100644u);
    compressed_total += e.compressed_size;
  }
  // The stored document part inflates to exactly the XML that docx_document_xml returns.
  EXPECT_EQ(zip.entries[2].data, docx_document_xml(body));
  EXPECT_EQ(zip.entries[0].data.substr(0, 5), "<?xml");
  // Nothing but headers, data, directory and end record: no descriptors, padding or Zip64.
  EXPECT_EQ(package->size(), 476 + compressed_total);

  Result<std::string> again = build_report_docx(body);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *package);
}

TEST(DocxWriter, EmptyBodyHoldsOnlyTheSection) {
  // With no paragraphs, the body holds only the section: an A4 page in twips (11906 × 16838) with
  // one-inch (1440) margins.
  EXPECT_EQ(docx_document_xml(""),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/></w:sectPr></w:body></w:document>)");
  Result<std::string> package = build_report_docx("");
  ASSERT_TRUE(package.ok());
  EXPECT_EQ(read_zip(*package).fault, "");
}

// xmllint accepts the document part of any text, hostile characters included.
TEST(DocxWriter, DocumentIsWellFormedXml) {
  // Skips, rather than fails, where xmllint is absent.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  // The input holds markup characters, every ASCII code including NUL, noncharacters, CDATA and
  // comment terminators, invalid UTF-8 sequences and unclosed marks.
  std::string hostile = "# <t>&amp;\"'\n";
  for (int c = 0; c < 0x80; ++c) hostile += char(c);
  hostile += "\n\uffff\ufffe]]><!-- -->\xc0\xaf\xed\xa0\x80\n- **`";
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "document.xml";
  // Written in binary mode so the bytes reach xmllint unchanged. Exit status 0 means the XML is
  // well-formed.
  std::ofstream(file, std::ios::binary) << docx_document_xml(hostile);
  const std::string command = "xmllint --noout '" + file.string() + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace keva
