#include "deliverables/report_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "deliverables/deliverable_store.h"
#include "deliverables/docx_writer.h"
#include "deliverables/report_inputs.h"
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

// Numbered names after the plain one: "-2" up to this.
constexpr int kLastNumber = 100;
constexpr size_t kMaxNameBytes = 255;

std::function<void(const std::filesystem::path&)>& race_hook() {
  static std::function<void(const std::filesystem::path&)> hook;
  return hook;
}

// The candidate name `number` (1: the plain name) of a safe base name, held to the length a Linux
// file name may have by shortening the base, never the number or the extension.
std::string candidate_name(const std::string& safe, int number, std::string_view ext) {
  const std::string suffix = number == 1 ? std::string() : "-" + std::to_string(number);
  const std::string dotted_ext = "." + std::string(ext);
  std::string fitted = fit_file_name("", safe + dotted_ext, kMaxNameBytes - suffix.size());
  fitted.resize(fitted.size() - dotted_ext.size());
  return fitted + suffix + dotted_ext;
}

// Whether anything (a file, a folder, a link, even a dangling one) has this name.
bool entry_exists(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Records the export in the deliverable's row; NotFound when the row is gone.
Status mark_exported(Db& db, const std::string& deliverable_id, const std::string& path) {
  KEVA_ASSIGN_OR_RETURN(Stmt mark, Stmt::prepare(db, "UPDATE deliverables SET exported_at = ?2, export_path = ?3 "
                                                     "WHERE id = ?1"));
  mark.bind(1, deliverable_id).bind(2, now_timestamp()).bind(3, path);
  KEVA_TRY(mark.run());
  if (db.changes() == 0) return AppError::not_found(kDeliverableEntity, deliverable_id);
  return {};
}

Result<std::string> export_content(const Deliverable& d, const std::string& format) {
  if (format == "docx") return build_report_docx(d.body);
  return d.body;
}

}  // namespace

int write_export_file(const std::filesystem::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (!fd) return errno;
  int error = 0;
  for (size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += size_t(n);
    else if (n == 0)
      error = EIO;  // a regular file that takes nothing: never wait on it
    else if (errno != EINTR)
      error = errno;
  }
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (::close(fd.release()) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path.c_str());
  return error;
}

Result<JsonText> report_export(AppState& state, const std::string& deliverable_id, const std::string& format_arg) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(const Deliverable d, get_deliverable(db, deliverable_id));
  std::string format = trim(format_arg);
  if (format.empty()) format = d.format;
  KEVA_TRY(require_one_of("导出格式", format, {"markdown", "docx"}));
  const std::filesystem::path folder = state.root / "exports";
  KEVA_TRY(create_private_folders(folder));

  const std::string safe = safe_file_name(d.case_title + "-" + std::string(report_kind_label(d.kind)) + "-v" +
                                          std::to_string(d.version));
  const std::string_view ext = format == "docx" ? "docx" : "md";
  std::optional<std::string> content;
  std::optional<std::filesystem::path> written;
  for (int number = 1; number <= kLastNumber && !written; ++number) {
    const std::filesystem::path path = join_file_name(folder, candidate_name(safe, number, ext));
    if (entry_exists(path)) continue;
    if (!content) {
      KEVA_ASSIGN_OR_RETURN(std::string bytes, export_content(d, format));
      content = std::move(bytes);
    }
    if (race_hook()) race_hook()(path);
    const int error = write_export_file(path, *content);
    if (error == EEXIST) continue;  // created by someone else since the test: take the next name
    if (error != 0) return io_error(error);
    written = path;
  }
  if (!written) return AppError::export_failed("同名导出文件过多，请先整理导出目录");

  const std::string path = path_text(*written);
  // A written file is kept even when the mark cannot be recorded: the row then keeps its previous
  // mark, and the file stays in the folder like every earlier export.
  KEVA_TRY(mark_exported(db, deliverable_id, path));

  JsonWriter w;
  w.begin_object().field("path", path).field("format", format).field("directory", path_text(folder)).end_object();
  return JsonText{w.take()};
}

ScopedExportRaceHook::ScopedExportRaceHook(std::function<void(const std::filesystem::path&)> hook) {
  race_hook() = std::move(hook);
}

ScopedExportRaceHook::~ScopedExportRaceHook() { race_hook() = nullptr; }

}  // namespace keva
