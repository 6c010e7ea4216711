// Paths inside the workspace and their text form.
#pragma once

#include <filesystem>
#include <string>

namespace keva {

// root/recovery/staging; creates nothing.
std::filesystem::path staging_dir(const std::filesystem::path& root);

// The file `name` (no separators) inside `folder`.
std::filesystem::path join_file_name(const std::filesystem::path& folder, std::string name);

// The text form of a path shown to the page; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace keva
