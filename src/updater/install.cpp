#include "updater/install.h"

#include <mutex>

#include "updater/download.h"
#include "updater/pending_update.h"
#include "updater/pubkey.h"
#include "updater/self_replace.h"
#include "updater/signature.h"
#include "updater/updater.h"

namespace keva {

namespace {

std::mutex& replacement_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

Result<Json> install_update(AppHandle& app) {
  const std::string pubkey = updater_pubkey_setting(app.config());
  if (std::optional<std::string> refused = check_updater_pubkey(pubkey)) return AppError::internal(*refused);
  PendingUpdateSlot* slot = app.try_state<PendingUpdateSlot>();
  std::optional<PendingUpdate> pending = slot ? slot->copy() : std::nullopt;
  if (!pending) return AppError::internal("没有待安装的更新，请先点「检查更新」");

  KEVA_ASSIGN_OR_RETURN(std::string file, download_release(app, pending->release));
  KEVA_TRY(verify_release_signature(file, pending->release.signature, pubkey));
  KEVA_TRY(check_executable_for_this_machine(file));

  std::lock_guard lock(replacement_mutex());
  // An install that finished first has replaced the file and is restarting into it: replacing it
  // again would leave that release, not the old program, as the one kept beside it.
  if (app.restart_requested()) return Json(nullptr);
  Result<std::filesystem::path> exe = app.executable_path();
  if (!exe.ok()) return update_failure(UpdaterErrorKind::Other, "找不到正在运行的程序文件：" + exe.error().display());
  KEVA_TRY(check_replaceable(*exe));
  KEVA_TRY(replace_executable(*exe, file));
  app.request_restart(*exe);
  return Json(nullptr);
}

}  // namespace keva
