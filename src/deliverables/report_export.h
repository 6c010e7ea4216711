// Exporting a saved report version into the workspace's exports folder, as Markdown (the stored
// text's bytes) or as a .docx document, and marking the row with the time and path of the latest
// export. An export never replaces anything: each takes a free name and creates its file
// exclusively, readable by its owner only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app_state.h"
#include "error.h"
#include "util/json_writer.h"

namespace keva {

// Writes `bytes` into a new file at `path`: created exclusively (an existing entry of that name,
// a dangling link included, is never touched), mode 0600, flushed to disk. Returns 0, or the errno
// of the first failure (EEXIST when the name is taken); a file left incomplete by a failed write
// is removed.
int write_export_file(const std::filesystem::path& path, std::string_view bytes);

// The command report_export. Steps, the first failure returned: the deliverable (NotFound 输出物);
// the format trimmed, or the stored one when blank (Validation, label 导出格式); the exports folder
// with its parents (Io); the name "{case title}-{kind label}-v{version}" made safe, then the first
// of "{name}.{ext}", "{name}-2.{ext}" ... "{name}-100.{ext}" at which nothing exists and the file
// can be created (Export "同名导出文件过多，请先整理导出目录" when none); the content (Export from the
// .docx writer); the write (Io, no partial file left); the mark (Db; NotFound 输出物 when the row
// has gone, the file staying). Replies {path, format, directory}.
Result<JsonText> report_export(AppState& state, const std::string& deliverable_id, const std::string& format);

// For tests: while one lives, `hook` runs with each free path just before the export creates its
// file there, so a test can put something in the way.
class ScopedExportRaceHook {
 public:
  explicit ScopedExportRaceHook(std::function<void(const std::filesystem::path&)> hook);
  ~ScopedExportRaceHook();
  ScopedExportRaceHook(const ScopedExportRaceHook&) = delete;
  ScopedExportRaceHook& operator=(const ScopedExportRaceHook&) = delete;
};

}  // namespace keva
