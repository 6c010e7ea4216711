/*
 * Builds a .docx package from Markdown-like report text. docx_document_xml makes sure the text is
 * valid UTF-8, splits it into lines, and has append_paragraph turn each line into one
 * WordprocessingML paragraph. Heading and list marks are stripped, emphasis and code marks are
 * removed, and the text is XML-escaped. build_report_docx then puts the fixed package parts and
 * that document into a ZIP, in a fixed order.
 */
#include "deliverables/docx_writer.h"

#include "deliverables/zip_writer.h"
#include "util/text.h"

namespace keva {

namespace {

constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)";

constexpr std::string_view kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)";

constexpr std::string_view kDocumentRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)";

constexpr std::string_view kDocumentStart =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";

// Page size and margins are in twentieths of a point: 1440 is one inch, and 11906 by 16838 is A4
// portrait.
constexpr std::string_view kDocumentEnd =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440"/></w:sectPr></w:body></w:document>)";

// This ends inside the open run properties. append_paragraph writes the bold mark and the size
// elements, leaving the last attribute quote open, and kRunFontsAndText closes it with "/>. The
// three pieces only work in this order.
constexpr std::string_view kParagraphStart =
    R"(<w:p><w:pPr><w:spacing w:before="80" w:after="80"/></w:pPr><w:r><w:rPr>)";
constexpr std::string_view kRunFontsAndText =
    R"("/><w:rFonts w:ascii="Segoe UI" w:eastAsia="微软雅黑"/></w:rPr><w:t xml:space="preserve">)";
constexpr std::string_view kParagraphEnd = "</w:t></w:r></w:p>";

// A line's kind: the mark it begins with, its run size in half-points, and whether it is bold.
struct LineKind {
  std::string_view prefix;
  const char* size;
  bool bold;
};
// Each prefix includes its space, so "#title" is body text. Only the first matching entry applies.
constexpr LineKind kHeadings[] = {{"### ", "26", true}, {"## ", "30", true}, {"# ", "36", true}};
// 22 half-points is 11 points, just as 36 is 18.
constexpr LineKind kBodyLine = {"", "22", false};

// The line without the White_Space characters at its end (the text is valid UTF-8).
std::string_view trim_end(std::string_view line) {
  // Removes one whole character per pass, so multi-byte spaces are never split. For example, "x
  // \t" loses the tab, then the space, and stops at 'x'.
  while (!line.empty()) {
    size_t start = line.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
    std::u32string last = decode_utf8(line.substr(start));
    if (last.size() != 1 || !is_unicode_space(last[0])) break;
    line.remove_suffix(line.size() - start);
  }
  return line;
}

// The text without "**" (one pass, left to right), then without "`".
std::string without_marks(std::string_view text) {
  std::string once;
  once.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A pair is dropped whole and scanning resumes after it. So "a***b" becomes "a*b", and "****"
    // becomes "".
    if (text[i] == '*' && i + 1 < text.size() && text[i + 1] == '*') {
      ++i;
      continue;
    }
    once += text[i];
  }
  std::string out;
  out.reserve(once.size());
  // Backticks are removed after the pair pass, so "*`*" ends as "**" and keeps both stars.
  for (char c : once)
    if (c != '`') out += c;
  return out;
}

// Appends the text escaped for XML, dropping what XML 1.0 cannot carry.
void append_xml_text(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&apos;"; continue;
      default: break;
    }
    // C0 controls other than tab, LF and CR are dropped, because XML 1.0 cannot contain them.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
    if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
      continue;
    }
    out += char(c);
  }
}

void append_paragraph(std::string& out, std::string_view line) {
  line = trim_end(line);
  // A blank or whitespace-only line becomes an empty paragraph, which keeps the vertical gap.
  if (line.empty()) {
    out += "<w:p/>";
    return;
  }
  LineKind kind = kBodyLine;
  for (const LineKind& heading : kHeadings) {
    if (line.starts_with(heading.prefix)) {
      kind = heading;
      line.remove_prefix(heading.prefix.size());
      break;
    }
  }
  while (line.starts_with("- ")) line.remove_prefix(2);
  out += kParagraphStart;
  if (kind.bold) out += "<w:b/>";
  out.append(R"(<w:sz w:val=")").append(kind.size).append(R"("/><w:szCs w:val=")").append(kind.size);
  out += kRunFontsAndText;
  append_xml_text(out, without_marks(line));
  out += kParagraphEnd;
}

}  // namespace

std::string docx_document_xml(std::string_view body) {
  std::string valid;
  // Invalid input is replaced by its display form before splitting, so the later byte-level steps
  // always see valid UTF-8.
  if (!is_valid_utf8(body)) {
    valid = to_display_text(body);
    body = valid;
  }
  std::string out;
  // The size is only an estimate; escaping can need more.
  out.reserve(kDocumentStart.size() + kDocumentEnd.size() + body.size() * 2 + 256);
  out += kDocumentStart;
  // Empty text gives a body with no paragraphs. A final newline adds no trailing empty paragraph,
  // so "a\n" gives one paragraph and "a\n\nb" gives three.
  while (!body.empty()) {
    const size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    // The CR of a CRLF is removed here. A CR on the last line, with no newline after it, is
    // removed by trim_end instead.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    append_paragraph(out, line);
    if (nl == std::string_view::npos) break;
    body.remove_prefix(nl + 1);
  }
  out += kDocumentEnd;
  return out;
}

// The first part that fails to add ends the build with that error.
Result<std::string> build_report_docx(std::string_view body) {
  ZipWriter zip;
  KEVA_TRY(zip.add("[Content_Types].xml", kContentTypes));
  KEVA_TRY(zip.add("_rels/.rels", kPackageRels));
  KEVA_TRY(zip.add("word/document.xml", docx_document_xml(body)));
  KEVA_TRY(zip.add("word/_rels/document.xml.rels", kDocumentRels));
  return zip.finish();
}

}  // namespace keva
