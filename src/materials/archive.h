// Bringing source files into the workspace: previewing picked files, and archiving them into
// attachments/<case id>/ through the staging folder, with their rows (and an optional new event)
// written in one transaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_state.h"
#include "args.h"
#include "error.h"
#include "materials/materials.h"
#include "sqlite.h"
#include "util/json.h"

namespace keva {

// Most paths one preview or archive request takes.
inline constexpr size_t kMaxArchivePaths = 100;

// One picked file as the preview shows it.
struct MaterialPreviewItem {
  std::string path;  // as given
  std::string name;  // its last component, or 附件
  int64_t size_bytes = 0;
  std::string extension;
  std::string kind;
};

// The event to create together with the archived files.
struct NewMaterialEvent {
  std::string title;
  std::string summary;
  std::string occurred_at;
  std::string participants;
};

struct MaterialArchiveInput {
  std::string case_id;
  std::optional<std::string> event_id;
  std::optional<NewMaterialEvent> new_event;
  std::string category;
  std::string source;
  std::string note;
  std::vector<std::string> paths;
};

// The argument record of material_archive (caseId, eventId, newEvent, category, source, note,
// paths) and the input read from it.
const RecordSpec& material_archive_input_spec();
MaterialArchiveInput material_archive_input_from_json(const Json& record);

// One file of an archive request after staging, in input order.
struct StagedMaterial {
  std::filesystem::path staged_path;  // recovery/staging/<id>.part
  std::string original_name;
  std::string sha256;
  std::string media_kind;
  std::string media_type;
  std::string stored_path;            // attachments/<case id>/<id>-<safe name>
  std::filesystem::path target_path;  // the root joined with the stored path
  std::string id;
  int64_t size_bytes = 0;             // of the staged copy
};

// One item per distinct file (same canonical path: the first appearance counts), in order.
// Validation "请选择至少一个文件" / "一次最多归档 100 个文件"; "文件不存在：{path}" when the path
// leads nowhere; "暂只支持归档单个文件，请勿选择目录：{path}" when it is no regular file (a folder,
// FIFO, socket or device); Io when it cannot be resolved. Reads the file system only.
Result<std::vector<MaterialPreviewItem>> preview_materials(const std::vector<std::string>& paths);

// The preview item with its keys in reply order.
Json preview_item_json(const MaterialPreviewItem& item);

// Creates the folder with its parents and proves it writable with a probe file of its own: a new
// name, created exclusively (never through a link, never an existing file) and removed again.
// Io on any failure.
Status ensure_writable_dir(const std::filesystem::path& folder);

// Removes the staged copies (failures ignored).
void remove_staged_files(const std::vector<StagedMaterial>& staged);

// In one transaction: the optional new event, then one row per staged file with status archived
// and both times `archived_at`. Returns the material ids in list order. Validation for an invalid
// new event (材料收发事项不能为空, 时间格式不正确：…, 实际发生时间不能晚于当前时间), Db when a
// statement fails; nothing is written then.
Result<std::vector<std::string>> insert_archived_materials(Db& db, const MaterialArchiveInput& input,
                                                           const std::optional<std::string>& event_id,
                                                           const std::optional<NewMaterialEvent>& new_event,
                                                           const std::string& note, const std::string& archived_at,
                                                           const std::vector<StagedMaterial>& staged,
                                                           const std::string& category, const std::string& source);

// Archives the input's files for its case and returns the new materials in input order. Each file
// is copied once into staging while its SHA-256 is computed over the bytes written, flushed, and
// moved to attachments/<case id>/<id>-<safe name> without replacing anything. Failures, first
// one wins: NotFound 案件 / Conflict for an archived case; the path count; 材料来源 not allowed;
// NotFound 办案事件 / "关联事件不属于当前案卷"; "不能同时关联既有事件和新建事件"; Io when a folder is
// not writable; "文件不存在或不是普通文件：{path}"; Io when a copy or move fails; the new event's
// validation or Db. On every one of these no copy remains in attachments or staging and no row
// is written. Only a failure to re-read the committed rows leaves them (and their files) in place.
Result<std::vector<Material>> archive_materials(Db& db, const std::filesystem::path& root,
                                                const MaterialArchiveInput& input);

// material_preview: the preview items as a JSON array. Opens no database.
Result<Json> material_preview(const std::vector<std::string>& paths);

// material_archive: opens the workspace connection and replies the new materials.
Result<JsonText> material_archive(AppState& state, const MaterialArchiveInput& input);

}  // namespace keva
