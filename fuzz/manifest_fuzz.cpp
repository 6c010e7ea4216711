// The reading of the update server's manifest: any text ends in a manifest or in the failure the
// check reports; a manifest is an object with a version, nests no deeper than the limit, and goes
// through what a found release goes through (its platform's file, its date, a kept copy).
#include <cstdint>
#include <string>
#include <string_view>

#include "call_payload.h"
#include "check.h"
#include "json_depth.h"
#include "updater/manifest.h"
#include "updater/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string not_found = keva::update_error_message(keva::UpdaterErrorKind::ReleaseNotFound);
  keva::Result<keva::ReleaseManifest> manifest = keva::parse_release_manifest(text);
  if (!manifest.ok()) {
    const std::string message = manifest.error().display();
    FUZZ_CHECK(message == not_found || message.starts_with("更新失败：版本号不是有效的语义化版本："));
    return 0;
  }
  FUZZ_CHECK(manifest->raw.is_object());
  FUZZ_CHECK(json_depth(manifest->raw) <= keva::kMaxPayloadDepth);
  FUZZ_CHECK(keva::compare_versions(manifest->version, manifest->version) == 0);

  keva::Result<keva::ReleaseArtefact> artefact = keva::release_artefact(manifest->raw, "linux-x86_64");
  if (artefact.ok()) {
    FUZZ_CHECK(keva::is_https_url(artefact->url));
  } else {
    const std::string message = artefact.error().display();
    FUZZ_CHECK(message == not_found ||
               message == keva::update_error_message(keva::UpdaterErrorKind::InsecureEndpoint));
  }
  (void)keva::manifest_pub_date(manifest->raw);
  const keva::ReleaseManifest kept = *manifest;
  FUZZ_CHECK(kept.raw == manifest->raw);
  FUZZ_CHECK(!keva::to_json_text(kept.raw).empty());
  return 0;
}
