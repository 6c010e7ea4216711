/*
 * Builds the page's status object from an optional session, copying only the phone, nickname and
 * points.
 */
#include "assistant/assistant_status.h"

namespace keva {

Json write_assistant_status_json(const std::optional<MoyaSession>& session) {
  Json status = Json::object();
  status["loggedIn"] = session.has_value();
  status["phone"] = session ? session->phone : "";
  status["nickname"] = session ? session->nickname : "";
  status["points"] = session && session->points ? Json(*session->points) : Json(nullptr);
  return status;
}

}  // namespace keva
