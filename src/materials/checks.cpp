/*
 * Check, relocate, open and reveal operations for archived materials. They all rely on one
 * presence test: the stored path must keep to the attachments folder and name a regular file under
 * the root. check_materials and require_material_file write the result of that test into the
 * status column as archived or missing. relocate_material copies a chosen file into staging while
 * hashing it, compares the digest, then renames the copy over the controlled path. The entry
 * points for the app open their own workspace connection inside a scope, so that connection closes
 * before they return.
 */
#include "materials/checks.h"

#include "materials/material_files.h"
#include "util/ids.h"
#include "util/paths.h"
#include "util/private_files.h"
#include "util/text.h"
#include "util/time.h"
#include "workspace_db.h"

namespace keva {

namespace {

// Folds only A-Z, so every other byte, including those at or above 0x80, compares unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// A length mismatch fails before any byte is compared. For example, "AB12" equals "ab12", but
// "ab1" never equals "ab12".
bool same_digest(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

Status set_status(Db& db, const std::string& id, const std::string& status, const std::string& checked_at) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, "UPDATE materials SET status = ?2, last_checked_at = ?3 WHERE id = ?1"));
  stmt.bind(1, id).bind(2, status).bind(3, checked_at);
  return stmt.run();
}

// Whether the copy of a stored path is there: a regular file, and a stored path that keeps to the
// attachments folder (any other has no copy).
bool copy_present(const std::filesystem::path& root, const std::string& stored_path) {
  // The attachments test runs first, so a path that leaves the folder is never passed to stat.
  return stays_in_attachments(stored_path) && is_regular_file_at(controlled_path(root, stored_path));
}

// The file manager's D-Bus call that shows `uri` selected.
ExplorerCommand show_items_command(const std::string& uri) {
  // Built as an argument vector, so the URI reaches dbus-send as one argument and no shell sees
  // it. The trailing "string:" passes an empty second argument to ShowItems.
  ExplorerCommand command{"dbus-send",
                          {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                           "--type=method_call", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1.ShowItems", "array:string:" + uri, "string:"}};
  command.quiet = true;
  return command;
}

}  // namespace

// Every row is read into memory before any update. The select statement therefore finishes before
// the same connection starts writing.
Result<std::vector<Material>> check_materials(Db& db, const std::filesystem::path& root) {
  struct Row {
    std::string id;
    std::string stored_path;
  };
  std::vector<Row> rows;
  {
    KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, "SELECT id, stored_path, status FROM materials"));
    for (;;) {
      KEVA_ASSIGN_OR_RETURN(bool row, stmt.step());
      if (!row) break;
      rows.push_back({stmt.text(0), stmt.text(1)});
    }
  }
  // One timestamp is shared by every row, so all rows checked in one run carry the same last check
  // time.
  const std::string now = now_timestamp();
  std::vector<std::string> absent;
  {
    // An early return from a failed update leaves the transaction uncommitted.
    KEVA_ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(db));
    for (const Row& row : rows) {
      const bool present = copy_present(root, row.stored_path);
      KEVA_TRY(set_status(db, row.id, present ? "archived" : "missing", now));
      if (!present) absent.push_back(row.id);
    }
    KEVA_TRY(tx.commit());
  }
  // The absent rows are re-read after the commit, so they come back with their new status and
  // time. A failure here returns an error, but the committed updates stay.
  std::vector<Material> missing;
  for (const std::string& id : absent) {
    KEVA_ASSIGN_OR_RETURN(Material m, get_material(db, root, id));
    missing.push_back(std::move(m));
  }
  return missing;
}

Result<Material> relocate_material(Db& db, const std::filesystem::path& root, const std::string& id,
                                   const std::string& new_path) {
  // The material is looked up first, so an unknown id fails before the new file is opened or
  // staged.
  KEVA_ASSIGN_OR_RETURN(Material material, get_material(db, root, id));
  OpenedSource source = open_regular_file(new_path);
  if (source.not_regular) return validation_error("重新定位失败：所选文件不存在");
  if (!source.fd) return io_error(source.error);
  // A fresh record id keeps each staged name unique. copy_hashing removes its own partial file on
  // failure, so fail is not needed before this point.
  const std::filesystem::path staged = join_file_name(staging_dir(root), new_record_id() + ".relocate");
  KEVA_ASSIGN_OR_RETURN(FileDigest digest, copy_hashing(source.fd.get(), staged));
  // Every failure from here until the rename goes through fail, which deletes the staged copy
  // before returning the error.
  auto fail = [&](AppError error) {
    remove_quietly(staged);
    return error;
  };
  if (!same_digest(digest.sha256, material.sha256))
    return fail(AppError::conflict("重新定位失败：所选文件内容与归档原件不一致（哈希校验不通过）"));
  // The copy goes back only where the program itself puts copies.
  if (!stays_in_attachments(material.stored_path))
    return fail(AppError::io("存放路径 " + to_display_text(material.stored_path) + " 不在 attachments 文件夹内，不能写入"));
  const std::filesystem::path target = controlled_path(root, material.stored_path);
  if (Result<bool> made = create_private_folders(target.parent_path()); !made) return fail(std::move(made).error());
  // A successful rename consumes the staged file. Errors after this point therefore return
  // directly, with no cleanup.
  if (Status replaced = replace_file(staged, target); !replaced) return fail(std::move(replaced).error());
  // The folder is synced before the row says archived, so the renamed entry is on disk by the time
  // the status claims it is.
  KEVA_TRY(sync_folder(target.parent_path()));
  KEVA_ASSIGN_OR_RETURN(Stmt update, Stmt::prepare(db, "UPDATE materials SET status = 'archived', last_checked_at = ?2 WHERE id = ?1"));
  update.bind(1, id).bind(2, now_timestamp());
  KEVA_TRY(update.run());
  return get_material(db, root, id);
}

Result<std::filesystem::path> require_material_file(Db& db, const std::filesystem::path& root,
                                                    const Material& material) {
  if (copy_present(root, material.stored_path)) return controlled_path(root, material.stored_path);
  KEVA_TRY(set_status(db, material.id, "missing", now_timestamp()));
  return AppError::conflict(kMissingCopyMessage);
}

std::string file_uri(const std::filesystem::path& absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Each byte is read as unsigned char, so bytes at or above 0x80 index kHex correctly through c
  // >> 4.
  for (unsigned char c : absolute_path.native()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += char(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  return uri;
}

// The folder command is built before the spawn and captured by value, because the callback can run
// after this function returns. A non-zero wait status from dbus-send falls back to opening the
// folder. Failing to start dbus-send at all falls back immediately.
Status reveal_in_file_manager(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  if (ec) return io_error(ec);
  const ExplorerCommand open_folder = explorer_open_command(absolute.parent_path());
  Status shown = spawn_detached(show_items_command(file_uri(absolute)), [open_folder](int wait_status) {
    if (wait_status != 0) (void)spawn_detached(open_folder);
  });
  if (shown) return {};
  return spawn_detached(open_folder);
}

// The scope closes the connection before the list is turned into JSON.
Result<JsonText> material_check(AppState& state) {
  std::vector<Material> missing;
  {
    KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
    KEVA_ASSIGN_OR_RETURN(missing, check_materials(db, state.root));
  }
  return list_text(missing, write_material_json);
}

Result<JsonText> material_relocate(AppState& state, const std::string& material_id, const std::string& new_path) {
  JsonText reply;
  {
    KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
    KEVA_ASSIGN_OR_RETURN(Material m, relocate_material(db, state.root, material_id, new_path));
    reply = record_text(m, write_material_json);
  }
  return reply;
}

namespace {

// Opens the connection, finds the material and makes sure its copy is present.
Result<std::filesystem::path> present_material_file(AppState& state, const std::string& material_id) {
  // The connection lives only for the lookup and the status check. It is closed before the caller
  // spawns any process.
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(Material material, get_material(db, state.root, material_id));
  return require_material_file(db, state.root, material);
}

}  // namespace

Result<std::string> material_open(AppState& state, const std::string& material_id) {
  KEVA_ASSIGN_OR_RETURN(std::filesystem::path file, present_material_file(state, material_id));
  if (Status started = spawn_detached(explorer_open_command(file)); !started)
    return AppError::internal("打开文件失败：" + started.error().detail());
  return path_text(file);
}

Result<std::string> material_reveal(AppState& state, const std::string& material_id) {
  KEVA_ASSIGN_OR_RETURN(std::filesystem::path file, present_material_file(state, material_id));
  if (Status started = reveal_in_file_manager(file); !started)
    return AppError::internal("定位文件失败：" + started.error().detail());
  return path_text(file);
}

}  // namespace keva
