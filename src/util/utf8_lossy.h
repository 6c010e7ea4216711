// Decoding bytes that should be UTF-8 but may not be, as text that always is.
#pragma once

#include <string>
#include <string_view>

namespace keva {

// The bytes as valid UTF-8: every maximal invalid subsequence (the longest start of a well-formed
// sequence that breaks off, or a single stray byte) becomes one U+FFFD; valid text is unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace keva
