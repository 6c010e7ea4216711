// Downloading a pending release into memory, with a progress event for every piece.
#pragma once

#include <cstdint>
#include <string>

#include "app_state.h"
#include "error.h"
#include "updater/pending_update.h"

namespace keva {

// The largest release file accepted: 256 MiB.
inline constexpr uint64_t kMaxReleaseBytes = uint64_t{256} << 20;

// GETs the release's file (Accept application/octet-stream) under its request settings, the
// time-out bounding the connection and each wait for data. For every piece of the body: the
// running count grows by its length, "update://progress" {downloaded, total} is emitted (total:
// the decimal Content-Length, else null; a failed emit is dropped), then the piece is kept.
// Failures: a non-success status gives the DownloadStatus message ("Download request failed with
// status: 404 Not Found"); the connection, a stall or a broken body the Network message; an
// announced or received size beyond `max_bytes` "更新失败：…" at once. Nothing is written to disk.
Result<std::string> download_release(AppHandle& app, const Release& release, uint64_t max_bytes = kMaxReleaseBytes);

}  // namespace keva
