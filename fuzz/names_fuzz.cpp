// File names made from any text: never empty, never a path, nothing Windows or Linux would
// refuse, and within the file system's 255 bytes once the record id is put in front.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "util/safe_name.h"
#include "util/text.h"

namespace {

bool is_refused(char32_t cp) {
  return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) ||
         std::u32string_view(U"\"*/:<>?\\|").find(cp) != std::u32string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string name = keva::safe_file_name(text);
  FUZZ_CHECK(!name.empty() && name != "." && name != "..");
  FUZZ_CHECK(keva::is_valid_utf8(name));
  const std::u32string chars = keva::decode_utf8(name);
  for (char32_t cp : chars) FUZZ_CHECK(!is_refused(cp));
  // Trimmed before a long name is cut: its end may be white space then, its start never is.
  FUZZ_CHECK(!keva::is_unicode_space(chars.front()));

  const std::string prefix = "0f8b2c1e-5a3d-4e6f-9a7b-1c2d3e4f5a6b-";
  const std::string fitted = keva::fit_file_name(prefix, name);
  FUZZ_CHECK(fitted.size() <= 255);
  FUZZ_CHECK(fitted.starts_with(prefix) && fitted.size() > prefix.size());
  FUZZ_CHECK(keva::is_valid_utf8(fitted));
  if (prefix.size() + name.size() <= 255) FUZZ_CHECK(fitted == prefix + name);
  return 0;
}
