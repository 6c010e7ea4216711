// The check shared by the records that may point at a case event (work records, tasks): the
// event must exist and belong to the record's own case.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "sqlite.h"

namespace keva {

// Succeeds when the event `event_id` belongs to the case `case_id` (exact comparison). NotFound
// 办案事件 with the id as given when there is no such event; Validation `foreign_case_message` when
// it belongs to another case; Db on failure.
Status require_event_of_case(Db& db, const std::string& event_id, const std::string& case_id,
                             std::string_view foreign_case_message);

}  // namespace keva
