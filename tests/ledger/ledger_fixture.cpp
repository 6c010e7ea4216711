/*
 * Helpers shared by the ledger tests. mask_ids lets whole replies be compared despite random ids,
 * query_plan reads a statement's plan, and pluck pulls one key out of a JSON array of records.
 * LedgerTest runs commands against a workspace whose clock reads now_. make_case and make_event go
 * through the commands themselves and return the new ids unmasked, so later calls can name the
 * records.
 */
#include "ledger_fixture.h"

#include <map>
#include <regex>

#include "workspace_db.h"

namespace keva::testing {

std::string mask_ids(const std::string& text) {
  // Matches only lowercase, hyphenated UUIDs with version digit 4 and variant digit 8, 9, a or b;
  // uppercase ids pass through unmasked.
  static const std::regex kId("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::map<std::string, std::string> names;
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), kId), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    // The label is built before try_emplace runs, so it uses the size before insertion; a repeated
    // id keeps its first label, e.g. "x A y B z A" becomes "x #1 y #2 z #1".
    auto [pos, fresh] = names.try_emplace(it->str(), "#" + std::to_string(names.size() + 1));
    out += pos->second;
    last = (*it)[0].second;
  }
  out.append(last, text.cend());
  return out;
}

std::string query_plan(Db& db, const std::string& sql) {
  Stmt stmt = Stmt::prepare(db, "EXPLAIN QUERY PLAN " + sql).value();
  std::string plan;
  while (stmt.step().value()) plan += stmt.text(3) + "\n";
  return plan;
}

std::vector<std::string> pluck(const Json& records, const char* key) {
  std::vector<std::string> values;
  for (const Json& r : records) values.push_back(r.at(key).get<std::string>());
  return values;
}

void LedgerTest::set_now(std::string_view timestamp) { now_ = parse_timestamp(timestamp).value(); }

std::string LedgerTest::answer(const std::string& name, const Json& args) { return mask_ids(call(name, args).text()); }

std::string LedgerTest::make_case(const Json& input) {
  return ok("case_create", {{"input", input}})["id"].get<std::string>();
}

std::string LedgerTest::make_event(const std::string& case_id, const std::string& title,
                                   const std::string& occurred_at, const Json& extra) {
  Json input = {{"caseId", case_id}, {"eventType", "phone"}, {"title", title}, {"occurredAt", occurred_at}};
  input.update(extra);
  return ok("event_create", {{"input", input}})["id"].get<std::string>();
}

Db LedgerTest::db() { return open_workspace_db(root()).value(); }

}  // namespace keva::testing
