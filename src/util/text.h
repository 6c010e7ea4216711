// UTF-8 text helpers: trimming by the Unicode White_Space property, validity, and counting and
// cutting by characters (Unicode scalar values), never by bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace keva {

// Whether `cp` has the Unicode White_Space property (U+3000 included, U+200B and U+FEFF not).
bool is_unicode_space(char32_t cp);

// Removes White_Space characters from both ends. Invalid UTF-8 is left as it is.
std::string trim(std::string_view text);

// Removes White_Space characters from the start only.
std::string trim_start(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_display_text(std::string_view bytes);

// Decodes valid UTF-8 into code points (invalid bytes become U+FFFD).
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);

// Number of characters of valid UTF-8 text.
size_t char_count(std::string_view text);

// The first `n` characters of valid UTF-8 text.
std::string first_chars(std::string_view text, size_t n);

}  // namespace keva
