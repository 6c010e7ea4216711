// The release manifest that the update server answers with:
//   {"version", "notes", "pub_date", "platforms": {"linux-x86_64": {"url", "signature"}}}
// where `signature` is the standard base64 of the whole minisign signature file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "updater/version.h"
#include "util/json.h"

namespace keva {

// The longest manifest read from the update server: 1 MiB.
inline constexpr uint64_t kMaxManifestBytes = uint64_t{1} << 20;

struct ReleaseManifest {
  Version version;
  std::optional<std::string> notes;  // when "notes" is a JSON string
  Json raw;                          // the whole manifest as parsed
};

// Reads a manifest text with read_outside_json (text nesting deeper than 128 levels is no JSON).
// Fails with the ReleaseNotFound message when it is not a JSON object with a string "version", and
// with "更新失败：…" when that version is not a semantic version.
Result<ReleaseManifest> parse_release_manifest(std::string_view text);

// Where the release file for `platform` ("linux-x86_64") is and its signature. Fails with the
// ReleaseNotFound message when the manifest has no such entry (or it lacks either string), and
// with the InsecureEndpoint message when the address is not https.
struct ReleaseArtefact {
  std::string url;
  std::string signature;
};
Result<ReleaseArtefact> release_artefact(const Json& manifest, std::string_view platform);

// The manifest's top-level "pub_date" exactly as sent when it is a JSON string; otherwise none.
std::optional<std::string> manifest_pub_date(const Json& manifest);

}  // namespace keva
