// Release versions: Semantic Versioning 2.0.0 texts and their precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keva {

struct Version {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"
  std::string text;                      // the version as written, without a leading "v"
};

// Parses "MAJOR.MINOR.PATCH[-pre.release][+build]", with one optional leading "v". None when the
// text is not a semantic version (leading zeros in a number, an empty identifier, a character
// outside [0-9A-Za-z-], a number beyond 64 bits ...).
std::optional<Version> parse_version(std::string_view text);

// Precedence: negative when `a` comes before `b`, zero when equal, positive after. Build metadata
// plays no part; a pre-release comes before its release.
int compare_versions(const Version& a, const Version& b);

}  // namespace keva
