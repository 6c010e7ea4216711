/*
 * Reports whether updating can work from the configuration alone. One key self-check feeds both
 * "available" and "blockedReason", so the two always agree.
 */
#include "updater/status.h"

#include "updater/pubkey.h"
#include "updater/updater.h"

namespace keva {

Json update_status(AppHandle& app) {
  std::optional<std::string> refused = check_updater_pubkey(updater_pubkey_setting(app.config()));
  Json status = Json::object();
  status["currentVersion"] = app.package_version();
  status["endpoints"] = configured_endpoints(app.config());
  status["available"] = !refused;
  status["blockedReason"] = refused ? Json(*refused) : Json(nullptr);
  return status;
}

}  // namespace keva
