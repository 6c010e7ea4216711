/*
 * Brings picked files into the workspace for a case. Preview only inspects the file system.
 * Archiving validates the request, proves attachments and staging writable, copies each file into
 * staging while hashing it, and moves the copies into attachments/<case id>/. It then writes the
 * material rows and an optional new event in one transaction. Each stage removes its own files
 * when it fails; archive_files and archive_materials also undo the stages before it, including a
 * case folder this request created.
 */
#include "materials/archive.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <set>

#include "ledger/case_guard.h"
#include "ledger/event_link.h"
#include "ledger/events.h"
#include "ledger/record_fields.h"
#include "materials/material_files.h"
#include "materials/media_kinds.h"
#include "util/ids.h"
#include "util/paths.h"
#include "util/private_files.h"
#include "util/safe_name.h"
#include "util/text.h"
#include "util/time.h"
#include "util/unique_fd.h"
#include "util/validate.h"
#include "workspace_db.h"

namespace keva {

namespace {

// The write test's file: this prefix and a new record id, so that it never meets a name that is
// already there.
constexpr const char* kProbePrefix = ".keva-write-probe-";

// Shared by preview and archive. An empty list and a list longer than kMaxArchivePaths are both
// validation errors; 101 paths, for example, fail before any file is touched.
Status check_path_count(const std::vector<std::string>& paths) {
  if (paths.empty()) return validation_error("请选择至少一个文件");
  if (paths.size() > kMaxArchivePaths) return validation_error(fmt::format("一次最多归档 {} 个文件", kMaxArchivePaths));
  return {};
}

// Whether `name` names exactly one entry inside a folder: not empty, "." or "..", and without "/"
// or NUL.
bool is_single_folder_name(std::string_view name) {
  // An id such as "a/b" or ".." fails, because joined under attachments it would name some other
  // folder than one direct child.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Removes the targets of the first `count` staged files: the copies this request put in place.
void remove_targets(const std::vector<StagedMaterial>& staged, size_t count) {
  // The second bound keeps a count larger than the list from reading past its end.
  for (size_t i = 0; i < count && i < staged.size(); ++i) remove_quietly(staged[i].target_path);
}

// Checks the new event like an event's input (title label 材料收发事项) and inserts it as a
// material event recorded at the archive time; returns its id.
Result<std::string> insert_material_event(Db& db, const std::string& case_id, const NewMaterialEvent& event,
                                          const std::string& archived_at) {
  KEVA_ASSIGN_OR_RETURN(std::string title, require_non_empty("材料收发事项", event.title));
  // The accepted time is parsed and then stored in format_timestamp's form, and a future time is
  // refused.
  KEVA_ASSIGN_OR_RETURN(Instant occurred, parse_timestamp(event.occurred_at));
  KEVA_TRY(ensure_not_in_future(occurred));
  // Runs inside insert_archived_materials' transaction, before any material row is inserted.
  return insert_event(db, case_id, "material", title, trim(event.summary), format_timestamp(occurred),
                      trim(event.participants), "material_archive", archived_at);
}

// Copies each path into staging with its digest, in order. On failure the copies made so far
// are removed.
Result<std::vector<StagedMaterial>> stage_files(const std::filesystem::path& root, const MaterialArchiveInput& input) {
  std::vector<StagedMaterial> staged;
  for (const std::string& path : input.paths) {
    // A missing or non-regular path becomes a validation error naming it; any other open failure
    // is reported as Io with its error.
    OpenedSource source = open_regular_file(path);
    if (!source.fd) {
      remove_staged_files(staged);
      if (source.not_regular) return validation_error("文件不存在或不是普通文件：" + path);
      return io_error(source.error);
    }
    StagedMaterial s;
    s.original_name = original_name_of(path);
    s.id = new_record_id();
    // The staged name is the new record id with a .part suffix, so each copy gets a fresh name.
    // The same id later starts the stored name.
    s.staged_path = join_file_name(staging_dir(root), s.id + ".part");
    // The digest is computed while copying, so each source is read once, and the hash and size
    // describe the staged copy.
    Result<FileDigest> digest = copy_hashing(source.fd.get(), s.staged_path);
    if (!digest) {
      remove_staged_files(staged);
      return std::move(digest).error();
    }
    s.sha256 = digest->sha256;
    s.size_bytes = int64_t(digest->size_bytes);
    // The stored name starts with the record id, so two files with the same original name in one
    // case still get different paths.
    s.stored_path = "attachments/" + input.case_id + "/" + fit_file_name(s.id + "-", safe_file_name(s.original_name));
    s.target_path = controlled_path(root, s.stored_path);
    s.media_kind = media_kind_of(s.original_name);
    s.media_type = media_type_of(s.original_name);
    staged.push_back(std::move(s));
  }
  return staged;
}

// Moves every staged copy into its case folder and flushes the folder. On failure every staged
// copy and every file already moved is removed.
Status move_staged(const std::vector<StagedMaterial>& staged) {
  size_t moved = 0;
  // fail removes every staged copy but only the first `moved` targets, because later targets were
  // never put in place by this request.
  auto fail = [&](AppError error) {
    remove_staged_files(staged);
    remove_targets(staged, moved);
    return error;
  };
  for (const StagedMaterial& s : staged) {
    if (Result<bool> made = create_private_folders(s.target_path.parent_path()); !made)
      return fail(std::move(made).error());
    // Per the header, the copy is moved without replacing anything, so an existing target makes
    // this step fail instead of overwriting it.
    if (Status installed = install_new_file(s.staged_path, s.target_path); !installed)
      return fail(std::move(installed).error());
    ++moved;
  }
  // All targets share the request's case folder, so the set holds one entry and the folder is
  // synced once after every move.
  std::set<std::filesystem::path> folders;
  for (const StagedMaterial& s : staged) folders.insert(s.target_path.parent_path());
  for (const std::filesystem::path& folder : folders)
    if (Status synced = sync_folder(folder); !synced) return fail(std::move(synced).error());
  return {};
}

// Steps of the archive after the case folder exists: staging, moving, the rows. On failure
// nothing of the request's files remains.
Result<std::vector<std::string>> archive_files(Db& db, const std::filesystem::path& root,
                                               const MaterialArchiveInput& input, const std::string& category,
                                               const std::string& source) {
  KEVA_ASSIGN_OR_RETURN(std::vector<StagedMaterial> staged, stage_files(root, input));
  KEVA_TRY(move_staged(staged));
  // Taken after the files are in place. It serves as archived_at, last_checked_at and the new
  // event's recorded time.
  const std::string archived_at = now_timestamp();
  Result<std::vector<std::string>> ids = insert_archived_materials(
      db, input, input.event_id, input.new_event, trim(input.note), archived_at, staged, category, source);
  // A failed transaction removes the moved files and then any staged copies left.
  if (!ids) {
    remove_targets(staged, staged.size());
    remove_staged_files(staged);
  }
  return ids;
}

}  // namespace

const RecordSpec& material_archive_input_spec() {
  // Static, so the nested descriptor outlives the outer spec that points to it.
  static const RecordSpec new_event{"NewMaterialEvent",
                                    {{"title", FieldKind::Text},
                                     {"summary", FieldKind::Text, Json("")},
                                     {"occurredAt", FieldKind::Text},
                                     {"participants", FieldKind::Text, Json("")}}};
  static const RecordSpec spec{"MaterialArchiveInput",
                               {{"caseId", FieldKind::Text},
                                {"eventId", FieldKind::OptText},
                                {"newEvent", FieldKind::OptRecord, std::nullopt, &new_event},
                                {"category", FieldKind::Text, Json("")},
                                {"source", FieldKind::Text, Json("")},
                                {"note", FieldKind::Text, Json("")},
                                {"paths", FieldKind::TextList}}};
  return spec;
}

MaterialArchiveInput material_archive_input_from_json(const Json& r) {
  MaterialArchiveInput input;
  input.case_id = r.at("caseId").get<std::string>();
  input.event_id = opt_text_field(r.at("eventId"));
  // A null newEvent leaves new_event empty. Its four fields are read with at, relying on the spec
  // having filled summary and participants from their defaults.
  if (const Json& e = r.at("newEvent"); !e.is_null())
    input.new_event = NewMaterialEvent{e.at("title").get<std::string>(), e.at("summary").get<std::string>(),
                                       e.at("occurredAt").get<std::string>(), e.at("participants").get<std::string>()};
  input.category = r.at("category").get<std::string>();
  input.source = r.at("source").get<std::string>();
  input.note = r.at("note").get<std::string>();
  input.paths = r.at("paths").get<std::vector<std::string>>();
  return input;
}

Result<std::vector<MaterialPreviewItem>> preview_materials(const std::vector<std::string>& paths) {
  KEVA_TRY(check_path_count(paths));
  std::set<std::string> seen;
  std::vector<MaterialPreviewItem> items;
  for (const std::string& path : paths) {
    struct stat st {};
    if (stat_path(path, st) != 0) return validation_error("文件不存在：" + path);
    if (!S_ISREG(st.st_mode)) return validation_error("暂只支持归档单个文件，请勿选择目录：" + path);
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return io_error(errno);
    // Duplicates are detected by canonical path, so two spellings of one file yield a single item,
    // the first one given.
    const bool is_new = seen.insert(resolved).second;
    ::free(resolved);
    if (!is_new) continue;
    if (int error = stat_path(path, st)) return io_error(error);
    MaterialPreviewItem item;
    item.path = path;
    item.name = original_name_of(path);
    item.size_bytes = int64_t(st.st_size);
    item.extension = file_extension(item.name);
    item.kind = media_kind_of(item.name);
    items.push_back(std::move(item));
  }
  return items;
}

Json preview_item_json(const MaterialPreviewItem& item) {
  Json j = Json::object();
  j["path"] = item.path;
  j["name"] = item.name;
  j["sizeBytes"] = item.size_bytes;
  j["extension"] = item.extension;
  j["kind"] = item.kind;
  return j;
}

Status ensure_writable_dir(const std::filesystem::path& folder) {
  KEVA_TRY(create_private_folders(folder));
  const std::filesystem::path probe = join_file_name(folder, kProbePrefix + new_record_id());
  // O_EXCL with a fresh id means no existing file is opened or truncated, and O_NOFOLLOW refuses a
  // symbolic link at the probe name.
  UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (!fd) return io_error(errno);
  // Both the write and the close must succeed. errno is saved before remove_quietly can change it.
  if (::write(fd.get(), "ok", 2) != 2 || ::close(fd.release()) != 0) {
    const int error = errno;
    remove_quietly(probe);
    return io_error(error);
  }
  // A failed unlink reports Io and leaves the probe file in the folder.
  if (::unlink(probe.c_str()) != 0) return io_error(errno);
  return {};
}

void remove_staged_files(const std::vector<StagedMaterial>& staged) {
  for (const StagedMaterial& s : staged) remove_quietly(s.staged_path);
}

Result<std::vector<std::string>> insert_archived_materials(Db& db, const MaterialArchiveInput& input,
                                                           const std::optional<std::string>& event_id,
                                                           const std::optional<NewMaterialEvent>& new_event,
                                                           const std::string& note, const std::string& archived_at,
                                                           const std::vector<StagedMaterial>& staged,
                                                           const std::string& category, const std::string& source) {
  KEVA_ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(db));
  std::optional<std::string> row_event_id;
  if (new_event) {
    // In this function a new event takes precedence over event_id. archive_materials refuses
    // requests with both, so the existing-event branch runs only without a new event.
    KEVA_ASSIGN_OR_RETURN(row_event_id, insert_material_event(db, input.case_id, *new_event, archived_at));
  } else if (event_id && !event_id->empty()) {
    row_event_id = *event_id;
  }
  KEVA_ASSIGN_OR_RETURN(Stmt insert, Stmt::prepare(db, R"sql(
    INSERT INTO materials (id, case_id, event_id, original_name, stored_path, media_type, media_kind, category,
      source, size_bytes, sha256, note, status, archived_at, last_checked_at)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'archived', ?13, ?13))sql"));
  std::vector<std::string> ids;
  for (const StagedMaterial& s : staged) {
    // One prepared statement serves every file; reset readies it before each new set of bindings.
    insert.reset();
    insert.bind(1, s.id).bind(2, input.case_id).bind(3, row_event_id).bind(4, s.original_name);
    insert.bind(5, s.stored_path).bind(6, s.media_type).bind(7, s.media_kind).bind(8, category);
    insert.bind(9, source).bind(10, s.size_bytes).bind(11, s.sha256).bind(12, note).bind(13, archived_at);
    KEVA_TRY(insert.run());
    ids.push_back(s.id);
  }
  // The ids are returned only after a successful commit. Any earlier return leaves the transaction
  // uncommitted.
  KEVA_TRY(tx.commit());
  return ids;
}

Result<std::vector<Material>> archive_materials(Db& db, const std::filesystem::path& root,
                                                const MaterialArchiveInput& input) {
  KEVA_TRY(require_active_case(db, input.case_id));
  KEVA_TRY(check_path_count(input.paths));
  std::string source = trim(input.source);
  // A blank source becomes file and a blank category becomes 其他, so the default passes the list
  // check. Only a non-blank source can be refused.
  if (source.empty()) source = "file";
  KEVA_TRY(require_one_of("材料来源", source, {"file", "image", "chat_export", "folder", "other"}));
  std::string category = trim(input.category);
  if (category.empty()) category = "其他";
  if (input.event_id && !input.event_id->empty())
    KEVA_TRY(require_event_of_case(db, *input.event_id, input.case_id, "关联事件不属于当前案卷"));
  // This check follows the event lookup, so an unknown or foreign event id is reported before the
  // conflict with a new event.
  if (input.event_id && input.new_event) return validation_error("不能同时关联既有事件和新建事件");

  // Both folders are proven writable before any file is copied, so a read-only workspace fails
  // before staging begins.
  KEVA_TRY(ensure_writable_dir(root / "attachments"));
  KEVA_TRY(ensure_writable_dir(staging_dir(root)));
  // The case folder is named by the case id; one that would not stay a single folder in
  // attachments (a tampered database) is never used as a path.
  if (!is_single_folder_name(input.case_id))
    return AppError::io("案卷编号 " + to_display_text(input.case_id) + " 不能用作 attachments 中的文件夹名");
  const std::filesystem::path case_folder = root / "attachments" / input.case_id;
  // created records whether this call made the case folder, which decides whether the failure path
  // removes it.
  KEVA_ASSIGN_OR_RETURN(const bool created, create_private_folders(case_folder));
  Result<std::vector<std::string>> ids = archive_files(db, root, input, category, source);
  if (!ids) {
    if (created) ::rmdir(case_folder.c_str());  // only when empty: nothing else was ever put there
    return std::move(ids).error();
  }
  std::vector<Material> materials;
  for (const std::string& id : *ids) {
    // Rows are re-read after commit. A failure here returns the error, while the committed rows
    // and their files stay in place.
    KEVA_ASSIGN_OR_RETURN(Material m, get_material(db, root, id));
    materials.push_back(std::move(m));
  }
  return materials;
}

Result<Json> material_preview(const std::vector<std::string>& paths) {
  KEVA_ASSIGN_OR_RETURN(std::vector<MaterialPreviewItem> items, preview_materials(paths));
  Json list = Json::array();
  for (const MaterialPreviewItem& item : items) list.push_back(preview_item_json(item));
  return list;
}

Result<JsonText> material_archive(AppState& state, const MaterialArchiveInput& input) {
  std::vector<Material> materials;
  {
    KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
    KEVA_ASSIGN_OR_RETURN(materials, archive_materials(db, state.root, input));
  }
  return list_text(materials, write_material_json);
}

}  // namespace keva
