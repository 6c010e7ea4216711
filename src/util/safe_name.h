// File names that can be stored in the workspace folders, from any name or path text.
#pragma once

#include <string>
#include <string_view>

namespace keva {

// The name used whenever a given name yields nothing usable.
inline constexpr std::string_view kDefaultFileName = "附件";

// The last component of `text` read as a Windows path (both \ and / separate; a drive or UNC
// prefix is not a name); control characters and " * / : < > ? \ | become "_"; white space, then
// dots, then white space trimmed from both ends; 附件 when nothing is left; a name over 80
// characters keeps the first 60 characters of its stem and its whole extension. The stem is the
// part before the last dot that is not the first character. Never empty.
std::string safe_file_name(std::string_view text);

// Linux file names hold at most 255 bytes: when `prefix` + `name` would exceed that, the stem of
// `name` is shortened further by whole characters, keeping its extension; an extension too long
// to fit beside the prefix is not kept apart, and the whole name is cut from its end instead.
// Returns prefix + name.
std::string fit_file_name(std::string_view prefix, std::string_view name, size_t max_bytes = 255);

}  // namespace keva
