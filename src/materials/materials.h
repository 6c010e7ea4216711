// Material records: one archived source file of a case, as read from the table `materials` with
// its case and event titles, the material list and its filter, and the command material_list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "args.h"
#include "error.h"
#include "sqlite.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace keva {

inline constexpr const char* kMaterialEntity = "材料";

struct Material {
  std::string id;
  std::string case_id;
  std::optional<std::string> event_id;
  std::string original_name;
  std::string stored_path;     // relative to the root, "/" separators
  std::string absolute_path;   // the controlled path as text; computed, not stored
  std::string media_type;
  std::string media_kind;
  std::string category;
  std::string source;
  int64_t size_bytes = 0;
  std::string sha256;
  std::string note;
  std::string status;          // archived or missing
  std::string archived_at;
  std::optional<std::string> last_checked_at;
  std::string case_title;
  std::optional<std::string> event_title;
};

// The filter of material_list. Empty texts switch their condition off.
struct MaterialFilter {
  std::optional<std::string> case_id;
  std::string query;
  std::string category;
  std::optional<std::string> from;
  std::optional<std::string> to;
};

// The argument record of material_list: caseId, query, category, from, to; every field may be
// left off, caseId, from and to also be null.
const RecordSpec& material_filter_spec();
// The filter from the record that material_filter_spec read.
MaterialFilter material_filter_from_json(const Json& record);

// The file of a stored path: the root, a "/" unless the root ends with one, and the stored path.
std::filesystem::path controlled_path(const std::filesystem::path& root, const std::string& stored_path);

// Whether a stored path keeps to the attachments folder: relative, "attachments" as its first
// component and a name after it, no ".." component and no NUL. The program stores only such
// paths; any other (a tampered or handed-over database) has no copy: nothing is looked at,
// opened or written through it.
bool stays_in_attachments(std::string_view stored_path);

// Writes the Material record with its keys in reply order (id, caseId, eventId, ... eventTitle).
void write_material_json(JsonWriter& w, const Material& material);

// The material select: the seventeen material columns, the case title and the event title.
extern const char* const kMaterialSelect;
// Reads one row of kMaterialSelect; `root` gives the absolute path. Db for a damaged row.
Result<Material> read_material_row(const Stmt& stmt, const std::filesystem::path& root);

// One material by id (exactly as given). NotFound 材料 when there is no such row; Db when the row
// cannot be read.
Result<Material> get_material(Db& db, const std::filesystem::path& root, const std::string& id);

// Every material that passes the filter, newest archive time first, materials of archived cases
// and missing ones included. `query` and `category` are trimmed; the text search is a LIKE
// substring match (its % and _ act as wildcards) over the original name, the note and the case
// title. Db on failure, never a partial list. Reads only the database.
Result<std::vector<Material>> query_material_list(Db& db, const std::filesystem::path& root,
                                                  const MaterialFilter& filter);

// The SQL of the material list for `filter`: the material select with only the conditions that
// apply (named parameters :case_id, :category, :from, :to, :like), newest archive time first.
std::string material_list_statement(const MaterialFilter& filter);

// material_list: opens the workspace connection and replies the filtered list.
Result<JsonText> material_list(AppState& state, const MaterialFilter& filter);

}  // namespace keva
