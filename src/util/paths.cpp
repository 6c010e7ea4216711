/*
 * Builds workspace paths by plain joining, creating nothing, and renders a path's native bytes as
 * display text, with invalid bytes shown as U+FFFD.
 */
#include "util/paths.h"

#include "util/text.h"

namespace keva {

std::filesystem::path staging_dir(const std::filesystem::path& root) { return root / "recovery" / "staging"; }

std::filesystem::path join_file_name(const std::filesystem::path& folder, std::string name) {
  return folder / std::filesystem::path(std::move(name));
}

std::string path_text(const std::filesystem::path& path) { return to_display_text(path.native()); }

}  // namespace keva
