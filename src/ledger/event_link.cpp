/*
 * Checks that an event belongs to a given case by loading the event's owning case and comparing
 * the two case ids exactly.
 */
#include "ledger/event_link.h"

#include "ledger/events.h"

namespace keva {

Status require_event_of_case(Db& db, const std::string& event_id, const std::string& case_id,
                             std::string_view foreign_case_message) {
  KEVA_ASSIGN_OR_RETURN(Case owner, get_event_case(db, event_id));
  if (owner.id != case_id) return validation_error(std::string(foreign_case_message));
  return {};
}

}  // namespace keva
