#include "updater/download.h"

#include <fmt/format.h>

#include "updater/fetch.h"
#include "util/http_status.h"

namespace keva {

Result<std::string> download_release(AppHandle& app, const Release& release, uint64_t max_bytes) {
  std::string file;
  uint64_t downloaded = 0;
  const AppError too_large = update_failure(
      UpdaterErrorKind::Other, fmt::format("更新文件超过 {} MiB 的上限，已停止下载", max_bytes >> 20));
  PieceSink keep = [&](const ResponseHead& head, std::string_view piece) -> Status {
    if ((head.content_length && *head.content_length > max_bytes) || piece.size() > max_bytes - downloaded)
      return too_large;
    downloaded += piece.size();
    Json progress = Json::object();
    progress["downloaded"] = downloaded;
    progress["total"] = head.content_length ? Json(*head.content_length) : Json(nullptr);
    (void)app.emit("update://progress", progress);
    file.append(piece);
    return {};
  };
  FetchRequest request{release.url, "application/octet-stream", release.fetch, true};
  KEVA_ASSIGN_OR_RETURN(FetchResponse response, http_get(request, keep));
  if (!response.head.success())
    return update_failure(UpdaterErrorKind::DownloadStatus,
                          "Download request failed with status: " + http_status_text(response.head.status));
  return file;
}

}  // namespace keva
