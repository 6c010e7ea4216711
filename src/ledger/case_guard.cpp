/*
 * Looks up the status of a case by its exact id: no row gives NotFound, and any status other than
 * exactly "active" gives Conflict.
 */
#include "ledger/case_guard.h"

namespace keva {

Status require_active_case(Db& db, const std::string& case_id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, "SELECT status FROM cases WHERE id = ?1"));
  stmt.bind(1, case_id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return AppError::not_found(kCaseEntity, case_id);
  if (stmt.text(0) != "active") return AppError::conflict(kArchivedCaseMessage);
  return {};
}

}  // namespace keva
