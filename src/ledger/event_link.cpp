#include "ledger/event_link.h"

namespace keva {

Status require_event_of_case(Db& db, const std::string& event_id, const std::string& case_id,
                             std::string_view foreign_case_message) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, "SELECT case_id FROM case_events WHERE id = ?1"));
  stmt.bind(1, event_id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return AppError::not_found("办案事件", event_id);
  if (stmt.text(0) != case_id) return validation_error(std::string(foreign_case_message));
  return {};
}

}  // namespace keva
