/*
 * Turns arbitrary name or path text into a storable file name. last_component picks the final name
 * by Windows path rules. safe_file_name then replaces reserved and control characters, trims
 * spaces and dots, and caps the length in code points. fit_file_name shortens further to a byte
 * limit while keeping the extension. Both work on decoded code points, so no cut splits a UTF-8
 * sequence.
 */
#include "util/safe_name.h"

#include <vector>

#include "util/text.h"

namespace keva {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The last component by Windows rules, or empty when there is none.
std::string_view last_component(std::string_view text) {
  size_t pos = 0;
  std::vector<std::string_view> parts;
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    // UNC (\\server\share) or verbatim (\\?\...) prefix: its first two components are no names.
    pos = 2;
    // \\server\share\a.txt skips server and share and leaves a.txt. In \\?\C:\a.txt, "?" sends
    // skip back so it is not counted, and the next part "C:" ends the prefix through the break.
    for (int skip = 0; skip < 2 && pos <= text.size(); ++skip) {
      size_t next = pos;
      while (next < text.size() && !is_separator(text[next])) ++next;
      std::string_view part = text.substr(pos, next - pos);
      pos = next + 1;
      if (skip == 0 && part == "?") --skip;  // \\?\ adds one more prefix component
      if (skip == 0 && part.size() == 2 && part[1] == ':') break;  // \\?\C:
    }
  } else if (text.size() >= 2 && text[1] == ':' &&
             ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
    pos = 2;  // drive prefix
  }
  while (pos < text.size()) {
    size_t next = pos;
    while (next < text.size() && !is_separator(text[next])) ++next;
    std::string_view part = text.substr(pos, next - pos);
    // Empty parts from repeated separators and "." parts are dropped, so "a\.\" still yields "a".
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = next + 1;
  }
  // A trailing ".." names no file, so it yields empty and the caller falls back to the default
  // name.
  if (parts.empty() || parts.back() == "..") return {};
  return parts.back();
}

bool is_replaced(char32_t cp) {
  if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return false;
  }
}

std::u32string trim_spaces(std::u32string s) {
  size_t b = 0, e = s.size();
  while (b < e && is_unicode_space(s[b])) ++b;
  while (e > b && is_unicode_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Position of the dot that starts the extension, or npos (a dot at 0 starts none).
size_t extension_dot(std::u32string_view name) {
  // In ".bashrc" the only dot is at 0, so the name has no extension and is all stem.
  size_t dot = name.rfind(U'.');
  return (dot == std::u32string_view::npos || dot == 0) ? std::u32string_view::npos : dot;
}

}  // namespace

std::string safe_file_name(std::string_view text) {
  std::string_view component = last_component(text);
  // Invalid UTF-8 is not repaired; the whole name falls back to the default.
  if (component.empty() || !is_valid_utf8(component)) return std::string(kDefaultFileName);
  std::u32string name = decode_utf8(component);
  for (char32_t& cp : name)
    if (is_replaced(cp)) cp = U'_';
  name = trim_spaces(std::move(name));
  size_t b = 0, e = name.size();
  while (b < e && name[b] == U'.') ++b;
  while (e > b && name[e - 1] == U'.') --e;
  // Spaces are trimmed again because stripping dots can expose them: " . a . " trims to ". a .",
  // loses its dots to " a ", then trims to "a".
  name = trim_spaces(name.substr(b, e - b));
  if (name.empty() || name == U"." || name == U"..") return std::string(kDefaultFileName);
  // Lengths here are code points, not bytes. A 100-character name with its last dot at 90 keeps
  // characters 0–59 plus the 10-character extension, 70 in all. When the dot comes before
  // character 60, the stem is kept up to it, so the name is left unchanged.
  if (name.size() > 80) {
    size_t dot = extension_dot(name);
    if (dot == std::u32string::npos) {
      name = name.substr(0, 60);
    } else {
      name = name.substr(0, std::min<size_t>(dot, 60)) + name.substr(dot);
    }
  }
  return encode_utf8(name);
}

std::string fit_file_name(std::string_view prefix, std::string_view name, size_t max_bytes) {
  std::string whole = std::string(prefix) + std::string(name);
  if (whole.size() <= max_bytes) return whole;
  // room is the byte budget after the prefix. A prefix at or over max_bytes leaves 0, and the loop
  // below then keeps no character of the name.
  const size_t room = max_bytes > prefix.size() ? max_bytes - prefix.size() : 0;
  // Invalid bytes decode to U+FFFD, which re-encodes as three bytes, so byte counts below are of
  // the re-encoded text.
  std::u32string chars = decode_utf8(name);
  size_t dot = extension_dot(chars);
  std::string ext = dot == std::u32string::npos ? std::string() : encode_utf8(chars.substr(dot));
  // An extension that leaves no room is no extension to keep: the name is cut from its end.
  if (ext.size() > room) {
    ext.clear();
    dot = std::u32string::npos;
  }
  std::string stem;
  // The stem is built one character at a time, and the character that overflows is dropped, so the
  // cut falls on a character boundary. With a 10-byte prefix, the limit 255 and ".txt", room is
  // 245 and the stem stops at 241 bytes or just under.
  for (char32_t cp : std::u32string_view(chars).substr(0, dot)) {
    const size_t before = stem.size();
    append_utf8(stem, cp);
    if (stem.size() + ext.size() > room) {
      stem.resize(before);
      break;
    }
  }
  return std::string(prefix) + stem + ext;
}

}  // namespace keva
