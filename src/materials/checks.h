// Keeping material rows in step with their copies on disk: checking every copy, putting a lost
// copy back from a file with the same digest, and opening or showing a copy on the desktop.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app_state.h"
#include "error.h"
#include "materials/materials.h"
#include "sqlite.h"
#include "util/json.h"
#include "util/process.h"

namespace keva {

inline constexpr const char* kMissingCopyMessage = "原件已不在受控目录中，请使用「重新定位」指回原文件";

// Looks at every material's copy and, in one transaction with one check time, sets its status
// (archived when the copy is a regular file at a stored path that keeps to the attachments folder,
// missing otherwise) and last check time. Returns the absent ones re-read after the commit, in the
// database's row order. Db when a statement fails (then no row changes); a failing re-read is
// returned with the updates kept.
Result<std::vector<Material>> check_materials(Db& db, const std::filesystem::path& root);

// Puts the copy of material `id` back from `new_path` (used exactly as given; only read). The
// file is copied once into recovery/staging/<new id>.relocate while the copied bytes are hashed;
// only a copy whose digest equals the stored one (letter case ignored) replaces the controlled
// file, in one rename, so the old copy goes only once the new one is in place. Then the status
// becomes archived and the last check time now. NotFound 材料; Validation
// "重新定位失败：所选文件不存在" when `new_path` is no regular file; Io when it cannot be read or
// the copy cannot be made or moved; Conflict "重新定位失败：所选文件内容与归档原件不一致（哈希校验不通过）"
// on another digest; Io when the stored path leaves the attachments folder (nothing is written
// there); Db when the update fails (the copy stays in place). No staged file is left.
Result<Material> relocate_material(Db& db, const std::filesystem::path& root, const std::string& id,
                                   const std::string& new_path);

// The controlled file of `material` when it is present (a stored path that leaves the attachments
// folder never is). Otherwise marks the material missing with the current time (a single
// statement that stays) and returns Conflict "原件已不在受控目录中，请使用「重新定位」指回原文件", or
// Db when that update fails.
Result<std::filesystem::path> require_material_file(Db& db, const std::filesystem::path& root,
                                                    const Material& material);

// The file URI of an absolute path, every byte outside A-Z a-z 0-9 - . _ ~ and the "/"
// separators percent-encoded.
std::string file_uri(const std::filesystem::path& absolute_path);

// Shows `file` selected in the desktop's file manager: org.freedesktop.FileManager1.ShowItems over
// the session bus (dbus-send with an argument vector), and when that cannot be started or the
// call fails, the file's folder with the desktop's opener. Returns the operating system's error
// when neither can be started.
Status reveal_in_file_manager(const std::filesystem::path& file);

Result<JsonText> material_check(AppState& state);
Result<JsonText> material_relocate(AppState& state, const std::string& material_id, const std::string& new_path);
// Opens the controlled file with the desktop's default program (xdg-open, the path as one
// argument, no shell) and replies its path. Internal "打开文件失败：{error}" when it cannot start.
Result<std::string> material_open(AppState& state, const std::string& material_id);
// Shows the controlled file in the file manager and replies its path. Internal
// "定位文件失败：{error}" when nothing can be started.
Result<std::string> material_reveal(AppState& state, const std::string& material_id);

}  // namespace keva
