// The .docx form of a saved report: a minimal WordprocessingML package of four parts
// ([Content_Types].xml, _rels/.rels, word/document.xml, word/_rels/document.xml.rels) with one
// paragraph per line of the Markdown text. Lines beginning "# ", "## " and "### " become bold
// headings of 18, 15 and 13 points, other lines 11-point text; list marks "- ", emphasis "**" and
// code marks "`" are dropped; everything else is written as plain text. The page is A4 portrait
// with one-inch margins. The same text always gives the same bytes.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace keva {

// The text of word/document.xml for the body. Characters that XML 1.0 cannot carry (controls
// other than tab, line feed and carriage return; U+FFFE, U+FFFF) are dropped and invalid UTF-8
// becomes U+FFFD, so the part is always well-formed.
std::string docx_document_xml(std::string_view body);

// The whole package. Export with the ZIP writer's message when it cannot be built.
Result<std::string> build_report_docx(std::string_view body);

}  // namespace keva
