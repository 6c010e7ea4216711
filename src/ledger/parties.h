// Parties of a case: the client, the opposing party, contacts, the court and others, each with a
// name, a role, a phone number, an organisation and a note. Saving and deleting a party works on
// archived cases too and never changes the case's update time.
#pragma once

#include <optional>
#include <string>

#include "app_state.h"
#include "args.h"
#include "error.h"
#include "sqlite.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace keva {

inline constexpr const char* kPartyEntity = "当事人";

// One row of case_parties; every member is a text.
struct Party {
  std::string id;
  std::string case_id;
  std::string name;
  std::string role;  // client, opponent, contact, court or other
  std::string phone;
  std::string organization;
  std::string note;
  std::string created_at;
  std::string updated_at;
};

// The nine party columns in record order, as map_party_row reads them.
inline constexpr const char* kPartyColumns =
    "id, case_id, name, role, phone, organization, note, created_at, updated_at";

// The party input: `id` absent, null or empty inserts a new party, any other text updates that
// party of that case. Read from {"id", "caseId", "name", "role", "phone", "organization", "note"}
// or an array of four to seven values in that order.
struct PartyInput {
  std::optional<std::string> id;
  std::string case_id;
  std::string name;
  std::string role;
  std::string phone;
  std::string organization;
  std::string note;
};
extern const RecordSpec kPartyInputSpec;
// The typed input of a record read with kPartyInputSpec.
PartyInput party_input_from_record(const Json& record);

// Reads a row whose first columns are kPartyColumns. Db for a damaged row.
Result<Party> map_party_row(const Stmt& stmt);

// The party as its reply object, keys in record order.
void write_party_json(JsonWriter& w, const Party& party);

// The party with this id (used exactly as given); NotFound 当事人 when there is none; Db.
Result<Party> get_party(Db& db, const std::string& party_id);

// Checks, in this order: the case exists (NotFound 案件; an archived case is accepted), the role
// is one of the five codes as sent (Validation "当事人角色不在允许范围内：{role}"), the trimmed name is
// not empty ("姓名或名称不能为空"). Then inserts a new party or updates the party with the given
// id of that case (NotFound 当事人 when that case has no such party: a party never moves to
// another case). Phone, organisation and note are stored trimmed. Returns the party as stored.
Result<Party> save_party(Db& db, PartyInput input);

// The command party_save: save_party on the workspace connection; replies the saved party.
Result<JsonText> party_save(AppState& state, PartyInput input);

// The command party_delete: deletes the party with this id; replies null. NotFound 当事人 when
// no party has it. The case is not looked at.
Status party_delete(AppState& state, const std::string& party_id);

}  // namespace keva
