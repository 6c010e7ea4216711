/*
 * Saves, reads and deletes case parties in the case_parties table and renders them as JSON.
 * save_party validates the input, then either updates the party with the given id within its case
 * or inserts a new one, and in both paths rereads the row with get_party. map_party_row and
 * write_party_json share the column order of kPartyColumns. The two command functions each open
 * their own workspace connection.
 */
#include "ledger/parties.h"

#include <fmt/format.h>

#include "ledger/cases.h"
#include "ledger/record_fields.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/validate.h"
#include "workspace_db.h"

namespace keva {

// Phone, organization and note default to empty text; id is optional text.
const RecordSpec kPartyInputSpec{"PartyInput",
                                 {{"id", FieldKind::OptText},
                                  {"caseId", FieldKind::Text},
                                  {"name", FieldKind::Text},
                                  {"role", FieldKind::Text},
                                  {"phone", FieldKind::Text, Json("")},
                                  {"organization", FieldKind::Text, Json("")},
                                  {"note", FieldKind::Text, Json("")}}};

PartyInput party_input_from_record(const Json& r) {
  PartyInput input;
  // An unset id stays unset and later selects insertion in save_party.
  input.id = opt_text_field(r["id"]);
  input.case_id = r["caseId"].get<std::string>();
  input.name = r["name"].get<std::string>();
  input.role = r["role"].get<std::string>();
  input.phone = r["phone"].get<std::string>();
  input.organization = r["organization"].get<std::string>();
  input.note = r["note"].get<std::string>();
  return input;
}

Result<Party> map_party_row(const Stmt& s) {
  // Nine text columns in kPartyColumns order; any other shape is an error.
  KEVA_TRY(s.check_shape("TTTTTTTTT"));
  return Party{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6), s.text(7), s.text(8)};
}

void write_party_json(JsonWriter& w, const Party& p) {
  w.begin_object();
  w.field("id", p.id);
  w.field("caseId", p.case_id);
  w.field("name", p.name);
  w.field("role", p.role);
  w.field("phone", p.phone);
  w.field("organization", p.organization);
  w.field("note", p.note);
  w.field("createdAt", p.created_at);
  w.field("updatedAt", p.updated_at);
  w.end_object();
}

Result<Party> get_party(Db& db, const std::string& party_id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt,
                        Stmt::prepare(db, fmt::format("SELECT {} FROM case_parties WHERE id = ?1", kPartyColumns)));
  stmt.bind(1, party_id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return AppError::not_found(kPartyEntity, party_id);
  return map_party_row(stmt);
}

Result<Party> save_party(Db& db, PartyInput input) {
  // Only existence is checked, not whether the case is active, so parties of archived cases can
  // still be saved; this runs before the role and name checks.
  KEVA_TRY(get_case(db, input.case_id));
  KEVA_TRY(require_one_of("当事人角色", input.role, {"client", "opponent", "contact", "court", "other"}));
  // The trimmed name is the value stored.
  KEVA_ASSIGN_OR_RETURN(std::string name, require_non_empty("姓名或名称", input.name));
  const std::string now = now_timestamp();
  const std::string phone = trim(input.phone);
  const std::string organization = trim(input.organization);
  const std::string note = trim(input.note);

  // An empty id counts as absent and falls through to insertion.
  if (input.id && !input.id->empty()) {
    // Matching on both id and case_id leaves a party of another case untouched, which then reports
    // NotFound instead of moving the party.
    KEVA_ASSIGN_OR_RETURN(Stmt update, Stmt::prepare(db, "UPDATE case_parties SET name = ?3, role = ?4, phone = ?5, "
                                                         "organization = ?6, note = ?7, updated_at = ?8 "
                                                         "WHERE id = ?1 AND case_id = ?2"));
    update.bind(1, *input.id).bind(2, input.case_id).bind(3, name).bind(4, input.role);
    update.bind(5, phone).bind(6, organization).bind(7, note).bind(8, now);
    KEVA_TRY(update.run());
    // Zero changed rows means no party with this id exists in this case.
    if (db.changes() == 0) return AppError::not_found(kPartyEntity, *input.id);
    return get_party(db, *input.id);
  }

  // ?8 fills created_at and updated_at, so a new party starts with equal times.
  const std::string id = new_record_id();
  KEVA_ASSIGN_OR_RETURN(Stmt insert, Stmt::prepare(db, "INSERT INTO case_parties (id, case_id, name, role, phone, "
                                                       "organization, note, created_at, updated_at) "
                                                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
  insert.bind(1, id).bind(2, input.case_id).bind(3, name).bind(4, input.role);
  insert.bind(5, phone).bind(6, organization).bind(7, note).bind(8, now);
  KEVA_TRY(insert.run());
  return get_party(db, id);
}

Result<JsonText> party_save(AppState& state, PartyInput input) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  KEVA_ASSIGN_OR_RETURN(Party party, save_party(db, std::move(input)));
  return record_text(party, write_party_json);
}

Status party_delete(AppState& state, const std::string& party_id) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
  // Deletes by id alone, without looking at the case.
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, "DELETE FROM case_parties WHERE id = ?1"));
  stmt.bind(1, party_id);
  KEVA_TRY(stmt.run());
  // Zero changed rows means no party had this id.
  if (db.changes() == 0) return AppError::not_found(kPartyEntity, party_id);
  return {};
}

}  // namespace keva
