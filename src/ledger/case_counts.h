// The counts of every case of the whole case list, each table counted once.
#pragma once

#include <optional>
#include <vector>

#include "error.h"
#include "ledger/cases.h"
#include "sqlite.h"

namespace keva {

// The cases (all, or the active ones) with their counts, each of the four counted tables read
// once on a connection of its own, concurrently with the read of the cases on `db`. The results
// are one consistent state: when another connection commits while they are read, or a counted row
// is not of the usual shape (a case id that is not a record id), the answer is none and the caller
// counts in one statement instead. Db on failure.
Result<std::optional<std::vector<CaseListItem>>> read_whole_case_list(Db& db, bool include_archived);

}  // namespace keva
