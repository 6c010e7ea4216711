// The guard of every write that adds to or changes a case's records.
#pragma once

#include <string>

#include "error.h"
#include "sqlite.h"

namespace keva {

inline constexpr const char* kCaseEntity = "案件";
inline constexpr const char* kArchivedCaseMessage = "案卷已归档，不能新增记录；请先恢复案卷";

// The case must exist (NotFound 案件 with the id as given) and its status must be exactly
// "active" (else Conflict "案卷已归档，不能新增记录；请先恢复案卷"). Db on failure.
Status require_active_case(Db& db, const std::string& case_id);

}  // namespace keva
