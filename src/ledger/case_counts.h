// The counts of every case of the whole case list, each table counted once.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "error.h"
#include "ledger/cases.h"
#include "sqlite.h"

namespace keva {

// The party count and CaseCounts of each case, keyed by case id; a case without rows in a table
// has none there (its counts are zero, its next due time null).
struct AllCaseCounts {
  std::unordered_map<std::string, int64_t> parties;
  std::unordered_map<std::string, int64_t> events;
  std::unordered_map<std::string, int64_t> archived_materials;
  std::unordered_map<std::string, std::pair<int64_t, std::string>> open_tasks;  // count, earliest due
};

// The cases (all, or the active ones) with their counts, each of the four counted tables read
// once on a connection of its own, concurrently with the read of the cases on `db`. The results
// are one consistent state: when another connection commits while they are read, the answer is
// none and the caller counts in one statement instead. Db on failure.
Result<std::optional<std::vector<CaseListItem>>> read_whole_case_list(Db& db, bool include_archived);

}  // namespace keva
