/*
 * Turns the update server's manifest text into a ReleaseManifest and picks one platform's release
 * file out of its parsed JSON. Every missing or mistyped part gives the ReleaseNotFound message,
 * and a non-https file address gives InsecureEndpoint. Only a version that is present but not
 * semantic gets a message naming the faulty text.
 */
#include "updater/manifest.h"

#include "outside_json.h"
#include "updater/updater.h"

namespace keva {

namespace {

// The string at `key` of an object, or none.
std::optional<std::string> string_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  std::optional<OutsideJson> read = read_outside_json(text);
  // A version is found only when read holds a value, so the move of read->value below always has
  // one to take.
  std::optional<std::string> version = read ? string_member(read->value, "version") : std::nullopt;
  if (!version) return update_failure(UpdaterErrorKind::ReleaseNotFound);
  ReleaseManifest manifest;
  manifest.raw = std::move(read->value);
  std::optional<Version> parsed = parse_version(*version);
  if (!parsed) return update_failure(UpdaterErrorKind::Other, "版本号不是有效的语义化版本：" + *version);
  manifest.version = std::move(*parsed);
  // A "notes" that is missing or not a string leaves notes empty rather than failing the parse.
  manifest.notes = string_member(manifest.raw, "notes");
  return manifest;
}

Result<ReleaseArtefact> release_artefact(const Json& manifest, std::string_view platform) {
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return update_failure(UpdaterErrorKind::ReleaseNotFound);
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end()) return update_failure(UpdaterErrorKind::ReleaseNotFound);
  std::optional<std::string> url = string_member(*entry, "url");
  std::optional<std::string> signature = string_member(*entry, "signature");
  // string_member gives none for an entry that is not an object, so such entries end up here too.
  if (!url || !signature) return update_failure(UpdaterErrorKind::ReleaseNotFound);
  if (!is_https_url(*url)) return update_failure(UpdaterErrorKind::InsecureEndpoint);
  return ReleaseArtefact{std::move(*url), std::move(*signature)};
}

std::optional<std::string> manifest_pub_date(const Json& manifest) { return string_member(manifest, "pub_date"); }

}  // namespace keva
