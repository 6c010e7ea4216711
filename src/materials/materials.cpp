/*
 * Reads, filters and serializes material rows, and maps stored paths onto the workspace root.
 * kMaterialSelect is the shared column list for both the single lookup and the filtered list.
 * read_material_row reads that select by fixed column index, so the select's column order, the
 * shape string and those indices must change together. controlled_path and stays_in_attachments
 * are the path rules the checks rely on.
 */
#include "materials/materials.h"

#include "ledger/list_sql.h"
#include "ledger/record_fields.h"
#include "util/paths.h"
#include "util/text.h"
#include "workspace_db.h"

namespace keva {

// The inner join on cases drops any material whose case row is absent. The left join keeps
// materials without an event, which then have a NULL event title.
const char* const kMaterialSelect =
    "SELECT m.id, m.case_id, m.event_id, m.original_name, m.stored_path, m.media_type, m.media_kind, "
    "m.category, m.source, m.size_bytes, m.sha256, m.note, m.status, m.archived_at, m.last_checked_at, "
    "c.title, e.title FROM materials m JOIN cases c ON c.id = m.case_id "
    "LEFT JOIN case_events e ON e.id = m.event_id";

namespace {

// The storage class of each select column: texts, event id, last check and event title may be
// NULL, size_bytes is an integer.
constexpr const char* kMaterialRowShape = "TTtTTTTTTITTTTtTt";

}  // namespace

// The shape check runs before any column is read, so a row with an unexpected type is an error
// rather than a misread value. absolute_path is derived from the root on every read and is not
// stored.
Result<Material> read_material_row(const Stmt& stmt, const std::filesystem::path& root) {
  KEVA_TRY(stmt.check_shape(kMaterialRowShape));
  Material m;
  m.stored_path = stmt.text(4);
  m.absolute_path = path_text(controlled_path(root, m.stored_path));
  m.id = stmt.text(0);
  m.case_id = stmt.text(1);
  m.event_id = stmt.opt_text(2);
  m.original_name = stmt.text(3);
  m.media_type = stmt.text(5);
  m.media_kind = stmt.text(6);
  m.category = stmt.text(7);
  m.source = stmt.text(8);
  m.size_bytes = stmt.int64(9);
  m.sha256 = stmt.text(10);
  m.note = stmt.text(11);
  m.status = stmt.text(12);
  m.archived_at = stmt.text(13);
  m.last_checked_at = stmt.opt_text(14);
  m.case_title = stmt.text(15);
  m.event_title = stmt.opt_text(16);
  return m;
}

// Built once on first use. query and category default to empty text, while caseId, from and to are
// optional.
const RecordSpec& material_filter_spec() {
  static const RecordSpec spec{"MaterialFilter",
                               {{"caseId", FieldKind::OptText},
                                {"query", FieldKind::Text, Json("")},
                                {"category", FieldKind::Text, Json("")},
                                {"from", FieldKind::OptText},
                                {"to", FieldKind::OptText}}};
  return spec;
}

MaterialFilter material_filter_from_json(const Json& record) {
  return {opt_text_field(record.at("caseId")), record.at("query").get<std::string>(),
          record.at("category").get<std::string>(), opt_text_field(record.at("from")), opt_text_field(record.at("to"))};
}

// Plain text concatenation with no normalization. Example: root "/w" and "attachments/a.pdf" give
// "/w/attachments/a.pdf", and root "/w/" gets no second slash. An empty root leaves the stored
// path unchanged and relative.
std::filesystem::path controlled_path(const std::filesystem::path& root, const std::string& stored_path) {
  std::string text = root.native();
  if (!text.empty() && text.back() != '/') text += '/';
  return std::filesystem::path(text + stored_path);
}

// Splits on "/" and visits the empty part after a trailing slash, because the loop runs while
// start <= size. "attachments/x.pdf" is accepted, "attachments/../x" fails on "..",
// "/attachments/a" fails because its first part is empty, and "attachments/" or "attachments/."
// fails because no name follows the folder.
bool stays_in_attachments(std::string_view stored_path) {
  if (stored_path.find('\0') != std::string_view::npos) return false;
  bool first = true;
  bool named = false;  // a name follows "attachments"
  for (size_t start = 0; start <= stored_path.size();) {
    size_t end = stored_path.find('/', start);
    if (end == std::string_view::npos) end = stored_path.size();
    const std::string_view part = stored_path.substr(start, end - start);
    if (first ? part != "attachments" : part == "..") return false;
    if (!first && !part.empty() && part != ".") named = true;
    first = false;
    start = end + 1;
  }
  return named;
}

void write_material_json(JsonWriter& w, const Material& m) {
  w.begin_object();
  w.field("id", m.id);
  w.field("caseId", m.case_id);
  w.field("eventId", m.event_id);
  w.field("originalName", m.original_name);
  w.field("storedPath", m.stored_path);
  w.field("absolutePath", m.absolute_path);
  w.field("mediaType", m.media_type);
  w.field("mediaKind", m.media_kind);
  w.field("category", m.category);
  w.field("source", m.source);
  w.field("sizeBytes", m.size_bytes);
  w.field("sha256", m.sha256);
  w.field("note", m.note);
  w.field("status", m.status);
  w.field("archivedAt", m.archived_at);
  w.field("lastCheckedAt", m.last_checked_at);
  w.field("caseTitle", m.case_title);
  w.field("eventTitle", m.event_title);
  w.end_object();
}

// No matching row becomes NotFound for the material entity, carrying the id.
Result<Material> get_material(Db& db, const std::filesystem::path& root, const std::string& id) {
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, std::string(kMaterialSelect) + " WHERE m.id = ?1"));
  stmt.bind(1, id);
  KEVA_ASSIGN_OR_RETURN(bool found, stmt.step());
  if (!found) return AppError::not_found(kMaterialEntity, id);
  return read_material_row(stmt, root);
}

// Each condition must be added exactly when query_material_list binds its parameter, using the
// same blank tests. category and query are trimmed, while case id, from and to are not. The newest
// archive time comes first.
std::string material_list_statement(const MaterialFilter& filter) {
  std::vector<std::string_view> conditions;
  if (!filter.case_id.value_or("").empty()) conditions.push_back("m.case_id = :case_id");
  if (!trim(filter.category).empty()) conditions.push_back("m.category = :category");
  if (!filter.from.value_or("").empty()) conditions.push_back("m.archived_at >= :from");
  if (!filter.to.value_or("").empty()) conditions.push_back("m.archived_at <= :to");
  if (!trim(filter.query).empty())
    conditions.push_back("(m.original_name LIKE :like OR m.note LIKE :like OR c.title LIKE :like)");
  return kMaterialSelect + where_clause(conditions) + " ORDER BY m.archived_at DESC";
}

Result<std::vector<Material>> query_material_list(Db& db, const std::filesystem::path& root,
                                                  const MaterialFilter& filter) {
  // These values repeat the blank tests from the statement builder, so every placeholder in the
  // statement gets bound. Example: category "  " adds no condition and binds nothing.
  const std::string case_id = filter.case_id.value_or("");
  const std::string category = trim(filter.category);
  const std::string from = filter.from.value_or("");
  const std::string to = filter.to.value_or("");
  const std::string query = trim(filter.query);
  KEVA_ASSIGN_OR_RETURN(Stmt stmt, Stmt::prepare(db, material_list_statement(filter)));
  if (!case_id.empty()) stmt.bind(":case_id", case_id);
  if (!category.empty()) stmt.bind(":category", category);
  if (!from.empty()) stmt.bind(":from", from);
  if (!to.empty()) stmt.bind(":to", to);
  // The query is wrapped in "%" on both sides, so it matches anywhere in the name, note or case
  // title. A % or _ typed in the query also acts as a LIKE wildcard. The one :like parameter
  // serves all three comparisons.
  if (!query.empty()) stmt.bind(":like", "%" + query + "%");
  return collect_rows(stmt, [&](const Stmt& row) { return read_material_row(row, root); });
}

Result<JsonText> material_list(AppState& state, const MaterialFilter& filter) {
  std::vector<Material> list;
  {
    // The connection closes at the end of this scope, before the list is written as JSON.
    KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(state.root));
    KEVA_ASSIGN_OR_RETURN(list, query_material_list(db, state.root, filter));
  }
  return list_text(list, write_material_json);
}

}  // namespace keva
