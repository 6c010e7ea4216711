/*
 * Downloads a release file into memory through http_get, using a sink that counts the bytes, emits
 * a progress event for each piece and appends the piece.
 */
#include "updater/download.h"

#include "updater/fetch.h"
#include "util/http_status.h"

namespace keva {

Result<std::string> download_release(AppHandle& app, const Release& release, uint64_t max_bytes) {
  std::string file;
  uint64_t downloaded = 0;
  PieceSink keep = [&](const ResponseHead& head, std::string_view piece) -> Status {
    downloaded += piece.size();
    Json progress = Json::object();
    progress["downloaded"] = downloaded;
    progress["total"] = head.content_length ? Json(*head.content_length) : Json(nullptr);
    (void)app.emit("update://progress", progress);
    file.append(piece);
    return {};
  };
  FetchRequest request{release.url, "application/octet-stream", release.fetch, true, max_bytes, "更新文件"};
  KEVA_ASSIGN_OR_RETURN(FetchResponse response, http_get(request, keep));
  // http_get reports a non-success status without failing, so it is turned into a failure here
  // that carries the status text.
  if (!response.head.success())
    return update_failure(UpdaterErrorKind::DownloadStatus,
                          "Download request failed with status: " + http_status_text(response.head.status));
  return file;
}

}  // namespace keva
