/*
 * Maps a file name to its extension, a media kind and a MIME type. file_extension isolates and
 * lower-cases the extension, and look_up searches one of two constant tables linearly for it,
 * falling back to a fixed text. The two tables are independent, so an extension may have a kind
 * without a type of its own.
 */
#include "materials/media_kinds.h"

#include <array>
#include <utility>

#include "util/text.h"

namespace keva {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Keys are lower-case because file_extension lower-cases before lookup: "Scan.PDF" gives "pdf" and
// the kind "pdf"; an unlisted extension gives "other".
constexpr std::array kKinds = {
    Entry{"png", "image"},     Entry{"jpg", "image"},      Entry{"jpeg", "image"},    Entry{"gif", "image"},
    Entry{"bmp", "image"},     Entry{"webp", "image"},     Entry{"heic", "image"},    Entry{"pdf", "pdf"},
    Entry{"doc", "document"},  Entry{"docx", "document"},  Entry{"xls", "document"},  Entry{"xlsx", "document"},
    Entry{"ppt", "document"},  Entry{"pptx", "document"},  Entry{"wps", "document"},  Entry{"txt", "text"},
    Entry{"md", "text"},       Entry{"csv", "text"},       Entry{"htm", "text"},      Entry{"html", "text"},
    Entry{"json", "text"},     Entry{"eml", "mail"},       Entry{"msg", "mail"},
};

// Covers fewer extensions than kKinds: "photo.heic" is kind image but gets
// "application/octet-stream".
constexpr std::array kTypes = {
    Entry{"png", "image/png"},
    Entry{"jpg", "image/jpeg"},
    Entry{"jpeg", "image/jpeg"},
    Entry{"gif", "image/gif"},
    Entry{"webp", "image/webp"},
    Entry{"pdf", "application/pdf"},
    Entry{"doc", "application/msword"},
    Entry{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    Entry{"xls", "application/vnd.ms-excel"},
    Entry{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    Entry{"txt", "text/plain"},
    Entry{"csv", "text/csv"},
    Entry{"md", "text/markdown"},
    Entry{"json", "application/json"},
};

template <size_t N>
std::string_view look_up(const std::array<Entry, N>& table, std::string_view name, std::string_view fallback) {
  // An empty extension matches no key, so a name without one always gets the fallback.
  const std::string extension = file_extension(name);
  // The first matching entry wins.
  for (const Entry& entry : table)
    if (entry.first == extension) return entry.second;
  return fallback;
}

}  // namespace

// Only "/" separates components here: "a\\b.txt" keeps its backslash and still gives "txt".
std::string file_extension(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name == "..") return {};
  const size_t dot = name.rfind('.');
  // A leading dot is not an extension: ".bashrc" gives "", and "name." gives the empty text after
  // its dot.
  if (dot == std::string_view::npos || dot == 0 || !is_valid_utf8(name.substr(dot + 1))) return {};
  std::string extension(name.substr(dot + 1));
  // Only ASCII A–Z are lowered; other bytes stay as they are, so a valid UTF-8 extension stays
  // valid.
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return extension;
}

std::string media_kind_of(std::string_view name) { return std::string(look_up(kKinds, name, "other")); }

std::string media_type_of(std::string_view name) {
  return std::string(look_up(kTypes, name, "application/octet-stream"));
}

}  // namespace keva
