/*
 * Decodes and encodes UTF-8 through one strict decoder, decode_one, which rejects overlong forms,
 * surrogates and values past U+10FFFF. Validation, trimming and U+FFFD replacement all go through
 * it. char_count and first_chars only look for lead bytes and expect valid text.
 */
#include "util/text.h"

namespace keva {

namespace {

// Decodes one code point at `i`; returns its length, or 0 for an invalid sequence.
size_t decode_one(std::string_view s, size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The lead byte's high bits give the length and its low bits the start of the value. min is the
  // smallest value that needs that length, so the overlong C0 80 decodes to 0, below 0x80, and is
  // rejected.
  size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, which also keeps the loop below from
  // reading past the end.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

namespace {

// The offset of the first character that is not White_Space.
size_t leading_space_end(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    size_t len = decode_one(text, begin, cp);
    // Trimming also stops at the first invalid byte, so it never removes or crosses undecodable
    // bytes.
    if (len == 0 || !is_unicode_space(cp)) break;
    begin += len;
  }
  return begin;
}

}  // namespace

std::string trim_start(std::string_view text) { return std::string(text.substr(leading_space_end(text))); }

std::string trim(std::string_view text) {
  const size_t begin = leading_space_end(text);
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp;
    size_t len = decode_one(text, start, cp);
    // The backward step crosses at most three continuation bytes and never passes begin. The
    // decoded length must reach exactly to end; otherwise the tail is not one valid character and
    // trimming stops there.
    if (len != end - start || !is_unicode_space(cp)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = decode_one(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// The byte count comes from the value's range: U+00E9 is under 0x800 and becomes C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // One slot per byte is an upper bound, since each byte yields at most one code point.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t len = decode_one(text, i, cp);
    // Each invalid byte becomes its own U+FFFD and decoding resumes at the next byte: E4 B8 'a'
    // gives two replacements, then 'a'.
    if (len == 0) {
      out += U'\uFFFD';
      ++i;
    } else {
      out += cp;
      i += len;
    }
  }
  return out;
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

std::string to_display_text(std::string_view bytes) { return encode_utf8(decode_utf8(bytes)); }

// Counts every byte that is not of the form 10xxxxxx; on valid text, that is one per code point.
size_t char_count(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string first_chars(std::string_view text, size_t n) {
  size_t i = 0;
  // The loop stops at the lead byte of character n+1, so the n-th keeps all its continuation
  // bytes. n of 0 yields empty text, and n past the count yields the whole text.
  for (size_t count = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) break;
      ++count;
    }
  }
  return std::string(text.substr(0, i));
}

}  // namespace keva
