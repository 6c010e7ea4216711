// Seeding a workspace with a ledger of many years, in one transaction, for the list benchmarks.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"

namespace keva::bench {

struct SeedSizes {
  int cases = 10000;
  int parties_per_case = 4;
  int big_case_events = 5000;       // events of the first case
  int events_other_cases = 195000;  // spread over the other cases
  int tasks_per_case = 5;           // statuses cycle through open, done, cancelled, candidate
  int materials_per_case = 5;
  int big_material_case_materials = 0;  // when set, the third case holds this many materials instead
  int work_records_per_case = 2;
};

// The ids the benchmark lists by.
struct SeededIds {
  std::string big_case;      // the case holding big_case_events events
  std::string typical_case;  // a case with the per-case sizes
  std::string material_case; // the case holding big_material_case_materials (else as typical)
};

// Fills the migrated workspace at `root` (folders and database prepared) with `sizes`.
Result<SeededIds> seed_workspace(const std::filesystem::path& root, const SeedSizes& sizes);

}  // namespace keva::bench
