/*
 * Looks for a newer release by asking each configured endpoint in turn, then turns the answer into
 * UpdateInfo and JSON. ask_endpoint fetches and parses one manifest, compares versions and picks
 * the artefact for this target and architecture. find_release moves on to the next endpoint only
 * after a failure. check_for_update adds the key self-check and records the outcome in the
 * PendingUpdateSlot state.
 */
#include "updater/check.h"

#include "updater/fetch.h"
#include "updater/manifest.h"
#include "updater/pending_update.h"
#include "updater/pubkey.h"
#include "updater/updater.h"
#include "util/text.h"

namespace keva {

namespace {

constexpr std::string_view kForceMarker = "[force]";

// One endpoint's answer: none when nothing is newer, else the release.
Result<std::optional<Release>> ask_endpoint(const UpdaterSettings& updater, const std::string& endpoint) {
  FetchRequest request{fill_endpoint(endpoint, updater), "application/json", updater.fetch, false,
                       kMaxManifestBytes, "更新清单"};
  KEVA_ASSIGN_OR_RETURN(FetchResponse response, http_get(request));
  // 204 No Content means the server has nothing newer, so the answer is empty, not a failure.
  if (response.head.status == 204) return std::optional<Release>();
  if (!response.head.success()) return update_failure(UpdaterErrorKind::ReleaseNotFound);
  KEVA_ASSIGN_OR_RETURN(ReleaseManifest manifest, parse_release_manifest(response.body));
  std::optional<Version> current = parse_version(updater.current_version);
  if (!current) return update_failure(UpdaterErrorKind::Other, "当前版本号无效：" + updater.current_version);
  // Only a manifest version strictly above the current one goes on; an equal or older version
  // gives none.
  if (compare_versions(manifest.version, *current) <= 0) return std::optional<Release>();
  KEVA_ASSIGN_OR_RETURN(ReleaseArtefact artefact,
                        release_artefact(manifest.raw, updater.target + "-" + updater.arch));
  Release release;
  release.version = manifest.version.text;
  release.current_version = updater.current_version;
  release.notes = std::move(manifest.notes);
  release.manifest = std::move(manifest.raw);
  release.url = std::move(artefact.url);
  release.signature = std::move(artefact.signature);
  release.fetch = updater.fetch;
  return std::optional<Release>(std::move(release));
}

// The endpoints in order until one answers; the last failure when none does.
Result<std::optional<Release>> find_release(const UpdaterSettings& updater) {
  std::optional<AppError> last;
  for (const std::string& endpoint : updater.endpoints) {
    Result<std::optional<Release>> answer = ask_endpoint(updater, endpoint);
    // Any successful answer stops the loop, including one with nothing newer; later endpoints are
    // tried only after a failure.
    if (answer.ok()) return answer;
    last = std::move(answer).error();
  }
  // An empty endpoint list gives the EmptyEndpoints failure.
  return last ? std::move(*last) : update_failure(UpdaterErrorKind::EmptyEndpoints);
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Json update_info_to_json(const UpdateInfo& info) {
  Json j = Json::object();
  j["version"] = info.version;
  j["currentVersion"] = info.current_version;
  j["notes"] = optional_text(info.notes);
  j["pubDate"] = optional_text(info.pub_date);
  j["force"] = info.force;
  return j;
}

MarkedNotes apply_force_marker(const std::optional<std::string>& notes) {
  if (!notes) return {};
  std::string rest = trim_start(*notes);
  // Example: "  [force] Fixes  " gives notes "Fixes" with force set. "[Force] x" does not match,
  // so the original notes are kept, leading spaces included.
  if (!rest.starts_with(kForceMarker)) return {notes, false};
  std::string after = trim(std::string_view(rest).substr(kForceMarker.size()));
  // A marker with nothing after it gives no notes but still sets force.
  return {after.empty() ? std::nullopt : std::optional<std::string>(std::move(after)), true};
}

Result<std::optional<UpdateInfo>> check_for_update(AppHandle& app) {
  if (std::optional<std::string> refused = check_updater_pubkey(updater_pubkey_setting(app.config())))
    return AppError::internal(*refused);
  KEVA_ASSIGN_OR_RETURN(UpdaterSettings updater, make_updater(app.config(), app.package_version()));
  // The slot must be registered as app state; without it the check fails before any network use.
  PendingUpdateSlot* slot = app.try_state<PendingUpdateSlot>();
  if (!slot) return update_failure(UpdaterErrorKind::Other, "待装更新未登记");
  KEVA_ASSIGN_OR_RETURN(std::optional<Release> release, find_release(updater));
  if (!release) {
    // When nothing is newer, any release found by an earlier check is dropped too.
    slot->clear();
    return std::optional<UpdateInfo>();
  }
  MarkedNotes marked = apply_force_marker(release->notes);
  UpdateInfo info{release->version, app.package_version(), marked.notes, manifest_pub_date(release->manifest),
                  marked.force};
  // The slot keeps the whole release, with its URL and signature; the returned info carries only
  // what is shown.
  slot->replace(PendingUpdate{std::move(*release), marked.force});
  return std::optional<UpdateInfo>(std::move(info));
}

Result<Json> check_update(AppHandle& app) {
  KEVA_ASSIGN_OR_RETURN(std::optional<UpdateInfo> found, check_for_update(app));
  Json reply = Json::object();
  if (!found) {
    reply["state"] = "latest";
    return reply;
  }
  reply["state"] = "available";
  reply["info"] = update_info_to_json(*found);
  return reply;
}

}  // namespace keva
