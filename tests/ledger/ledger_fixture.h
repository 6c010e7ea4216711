// The fixture of the ledger tests: a fresh workspace whose clock stands where the test puts it,
// and answers written with their record ids masked, so whole replies can be compared.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sqlite.h"
#include "test_support.h"
#include "util/time.h"

namespace keva::testing {

// The text with every record id (a version-4 UUID) replaced by #1, #2 ... in order of first
// appearance.
std::string mask_ids(const std::string& text);

// The detail column of EXPLAIN QUERY PLAN for `sql`, one line per step.
std::string query_plan(Db& db, const std::string& sql);

// The values of `key` in a JSON array of records, in order.
std::vector<std::string> pluck(const Json& records, const char* key);

class LedgerTest : public Workspace {
 protected:
  // Puts the program's clock at `timestamp` (any RFC 3339 form).
  void set_now(std::string_view timestamp);
  // "ok <json>" or "err <json>" of the call, ids masked.
  std::string answer(const std::string& name, const Json& args);
  // Creates a case (the input object of case_create) and returns its id.
  std::string make_case(const Json& input);
  // Creates an event of the case at the given occurrence and returns its id.
  std::string make_event(const std::string& case_id, const std::string& title, const std::string& occurred_at,
                         const Json& extra = Json::object());
  // A second connection to the workspace, for arranging rows the commands under test only read.
  Db db();

  Instant now_ = parse_timestamp("2025-01-31T08:30:00Z").value();
  ScopedClock clock_{[this] { return now_; }};
};

}  // namespace keva::testing
