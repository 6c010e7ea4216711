// The lists on a small seeded ledger against the statements as first written: the program reads
// through the case indexes and counts each table in one pass, and none of that may change a single
// result, order or filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "ledger/case_counts.h"
#include "ledger/cases.h"
#include "ledger/events.h"
#include "ledger/list_sql.h"
#include "ledger/task_list.h"
#include "ledger/tasks.h"
#include "ledger/work_records.h"
#include "ledger_fixture.h"
#include "materials/materials.h"
#include "seed.h"
#include "util/text.h"
#include "workspace_db.h"

namespace keva {
namespace {

// The statements as first written, kept as the reference of every list's results.
constexpr const char* kCaseListReference =
    R"sql(SELECT c.id, c.title, c.case_number, c.cause, c.stage, c.representation, c.client_name, c.opponent_name, c.court, c.lawyer, c.amount_cents, c.commissioned_on, c.summary, c.status, c.created_at, c.updated_at, (SELECT COUNT(*) FROM case_parties p WHERE p.case_id = c.id), (SELECT COUNT(*) FROM case_events e WHERE e.case_id = c.id), (SELECT COUNT(*) FROM materials m WHERE m.case_id = c.id AND m.status = 'archived'), (SELECT COUNT(*) FROM task_deadlines t WHERE t.case_id = c.id AND t.status = 'open'), (SELECT MIN(t.due_at) FROM task_deadlines t WHERE t.case_id = c.id AND t.status = 'open') FROM cases c WHERE (:include_archived = 1 OR c.status = 'active') AND (:stage = '' OR c.stage = :stage) AND (:query = '' OR c.title LIKE :like ESCAPE '\' OR c.case_number LIKE :like ESCAPE '\' OR c.client_name LIKE :like ESCAPE '\' OR c.opponent_name LIKE :like ESCAPE '\' OR c.cause LIKE :like ESCAPE '\') ORDER BY c.updated_at DESC)sql";
// Empty-string parameters turn their filter off, and :types equal to '[]' turns off the type
// filter. Rows with the same occurrence come newest-created first. The LIKE has no ESCAPE, so %
// and _ in a query stay wildcards here, unlike in the case reference.
constexpr const char* kEventListReference =
    R"sql(SELECT id, case_id, event_type, title, summary, occurred_at, created_at, updated_at, participants, status, source, backfilled FROM case_events WHERE (:case_id = '' OR case_id = :case_id) AND (:from = '' OR occurred_at >= :from) AND (:to = '' OR occurred_at <= :to) AND (:query = '' OR title LIKE :like OR summary LIKE :like OR participants LIKE :like) AND (:types = '[]' OR event_type IN (SELECT value FROM json_each(:types))) ORDER BY occurred_at DESC, created_at DESC)sql";
// Run once per event by resetting and rebinding it; rows with equal archived_at are put in id
// order by the test before comparing.
constexpr const char* kEventMaterialsReference =
    "SELECT id, original_name, status FROM materials WHERE event_id = ?1 ORDER BY archived_at";
// Only the WHERE and ORDER BY part; the test puts kTaskSelect in front so that map_task_row can
// read the rows. A nonempty :statuses keeps exactly those statuses and ignores
// :include_candidates; an empty one keeps every status but candidate unless :include_candidates is
// 1.
constexpr const char* kTaskListReferenceClause =
    R"sql( WHERE (:case_id = '' OR t.case_id = :case_id) AND (:from = '' OR t.due_at >= :from) AND (:to = '' OR t.due_at <= :to) AND ( (:statuses != '[]' AND t.status IN (SELECT value FROM json_each(:statuses))) OR (:statuses = '[]' AND (:include_candidates = 1 OR t.status != 'candidate')) ) AND (:kinds = '[]' OR t.kind IN (SELECT value FROM json_each(:kinds))) ORDER BY t.due_at ASC, t.created_at ASC)sql";
// A case id with no records, or one with no case at all, gives an empty list.
constexpr const char* kWorkRecordListReference =
    "SELECT id, case_id, event_id, title, body, visibility, status, version, created_at, updated_at, confirmed_at "
    "FROM work_records WHERE case_id = ?1 ORDER BY updated_at DESC";

// Appended to kMaterialSelect; the c.title term needs the statement it is appended to to name a
// table c.
constexpr const char* kMaterialListReferenceClause =
    R"sql( WHERE (:case_id = '' OR m.case_id = :case_id) AND (:category = '' OR m.category = :category) AND (:from = '' OR m.archived_at >= :from) AND (:to = '' OR m.archived_at <= :to) AND (:query = '' OR m.original_name LIKE :like OR m.note LIKE :like OR c.title LIKE :like) ORDER BY m.archived_at DESC)sql";

using OrderKey = std::function<std::string(const Json&)>;

// Rows that agree on every key of a list's order come in the database's order, which may differ
// between two statements: within each run of equal keys the rows are put in id order, so that
// only what the order fixes is compared.
Json settle_ties(Json list, const OrderKey& key) {
  // The rows are sorted in place through this reference; the caller's list is untouched only
  // because it was passed by value.
  auto& rows = list.get_ref<Json::array_t&>();
  // Walks runs of adjacent rows with equal keys: keys A, A, B give the run [0, 2) sorted by id,
  // then [2, 3). Equal keys that are not adjacent stay apart, so the list must already be in key
  // order.
  for (size_t start = 0; start < rows.size();) {
    size_t end = start + 1;
    while (end < rows.size() && key(rows[end]) == key(rows[start])) ++end;
    // Ids are JSON strings, so they compare lexically; the casts turn the indexes into iterator
    // offsets.
    std::sort(rows.begin() + long(start), rows.begin() + long(end),
              [](const Json& a, const Json& b) { return a["id"] < b["id"]; });
    start = end;
  }
  return list;
}

// Missing keys, null and non-string values all read as empty, which the references treat as no
// filter; {"caseId": null} binds ''.
std::string text_of(const Json& filter, const char* key) {
  return filter.contains(key) && filter[key].is_string() ? filter[key].get<std::string>() : "";
}

// A list parameter as the reference binds it: the entries but the empty ones, as compact JSON.
std::string list_parameter(const Json& filter, const char* key, bool sort_unique) {
  std::vector<std::string> values;
  // Entries are read with get<std::string>, so each must be a JSON string; empty entries are
  // dropped, so {"", ""} becomes "[]", the references' no-filter value.
  if (filter.contains(key))
    for (const Json& v : filter[key])
      if (!v.get<std::string>().empty()) values.push_back(v.get<std::string>());
  // Only event types are sorted and deduplicated: {"phone", "phone", "", "meeting"} binds
  // ["meeting","phone"]. Statuses and kinds keep their duplicates, which IN ignores.
  if (sort_unique) {
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
  }
  return Json(values).dump();
}

// Twelve cases (the tenth archived), the first with most events; then ties in every order key,
// materials linked to events (some archived at one instant, some missing), stages, a case with no
// records, and search texts holding % _ and \.
class SeededListTest : public testing::Workspace {
 protected:
  // Sizes put 30 events on the big case and 66 over the others, three parties and three work
  // records per case.
  SeededListTest() {
    bench::SeedSizes sizes;
    sizes.cases = 12;
    sizes.parties_per_case = 3;
    sizes.big_case_events = 30;
    sizes.events_other_cases = 66;
    sizes.work_records_per_case = 3;
    // ids_ keeps the big and typical case ids that the filters name.
    ids_ = bench::seed_workspace(root(), sizes).value();
    // The seed is reshaped on a second connection before any command runs.
    Db db = this->db();
    // The rowid-modulo updates give every table runs of equal order keys, so settle_ties has work
    // to do. They link every second material to its case's first event, give every third material
    // one archive instant, and close the open tasks of the case with rowid 3, leaving it no open
    // count or earliest due. The case 'empty' has no parties, events or records, and its
    // updated_at equals that set on every third case, which is another tie.
    EXPECT_TRUE(db.exec(R"sql(
      UPDATE materials SET event_id = (SELECT e.id FROM case_events e WHERE e.case_id = materials.case_id
                                       ORDER BY e.rowid LIMIT 1) WHERE rowid % 2 = 0;
      UPDATE materials SET archived_at = '2024-02-02T00:00:00.000Z' WHERE rowid % 3 = 0;
      UPDATE case_events SET occurred_at = '2024-01-01T00:00:00.000Z' WHERE rowid % 5 = 0;
      UPDATE case_events SET created_at = '2024-01-01T00:05:00.000Z' WHERE rowid % 10 = 0;
      UPDATE case_events SET summary = '付款50%', participants = '张三' WHERE rowid % 7 = 0;
      UPDATE task_deadlines SET due_at = '2024-03-03T00:00:00.000Z' WHERE rowid % 4 = 0;
      UPDATE task_deadlines SET created_at = '2024-03-01T00:00:00.000Z' WHERE rowid % 8 = 0;
      UPDATE task_deadlines SET source_event_id = (SELECT e.id FROM case_events e
                                                   WHERE e.case_id = task_deadlines.case_id LIMIT 1) WHERE rowid % 3 = 0;
      UPDATE task_deadlines SET status = 'done' WHERE case_id = (SELECT id FROM cases WHERE rowid = 3) AND status = 'open';
      UPDATE cases SET updated_at = '2024-04-04T00:00:00.000Z' WHERE rowid % 3 = 0;
      UPDATE cases SET stage = '立案' WHERE rowid % 4 = 1;
      UPDATE cases SET title = '欠款50%' WHERE rowid = 5;
      UPDATE cases SET case_number = 'ABC-1 a_b' WHERE rowid = 6;
      UPDATE cases SET cause = 'x\y' WHERE rowid = 7;
      UPDATE work_records SET updated_at = '2024-05-05T00:00:00.000Z' WHERE rowid % 2 = 0;
      INSERT INTO cases (id, title, status, created_at, updated_at)
        VALUES ('empty', '空案', 'active', '2024-04-04T00:00:00.000Z', '2024-04-04T00:00:00.000Z');
    )sql")
                    .ok());
  }

  // Opens a new connection on each call; the tests keep one for the length of their loops.
  Db db() { return open_workspace_db(root()).value(); }

  // The reply of the command, its ties settled.
  Json listed(const std::string& command, const Json& args, const OrderKey& key) {
    // The command runs as the program runs it; a failed reply fails the test with its error JSON.
    testing::Answer a = call(command, args);
    EXPECT_TRUE(a.ok) << a.json;
    return settle_ties(a.value(), key);
  }

  bench::SeededIds ids_;
};

// Each key mirrors the ORDER BY of its reference, so settle_ties reorders only rows that the order
// leaves free.
const OrderKey kByUpdate = [](const Json& r) { return r["updatedAt"].get<std::string>(); };
// The occurrence and creation times are joined into one string, so a run holds only rows that tie
// on both.
const OrderKey kByOccurrence = [](const Json& r) {
  return r["occurredAt"].get<std::string>() + r["createdAt"].get<std::string>();
};
const OrderKey kByArchive = [](const Json& r) { return r["archivedAt"].get<std::string>(); };
// The tasks order by due time, then creation time, joined the same way.
const OrderKey kByDue = [](const Json& r) { return r["dueAt"].get<std::string>() + r["createdAt"].get<std::string>(); };

TEST_F(SeededListTest, CaseListsEqualTheReference) {
  // The cases cover a stage with surrounding spaces, queries holding %, _ and a backslash, a query
  // of only spaces (one of them full width), and combinations with archived cases.
  const char* filters[] = {
      R"({})",
      R"({"includeArchived":true})",
      R"({"stage":" 立案 "})",
      R"({"stage":"立案","includeArchived":true})",
      R"({"query":"张1"})",
      R"({"query":"50%"})",
      R"({"query":"a_b"})",
      R"({"query":"\\"})",
      R"({"query":"abc","includeArchived":true})",
      R"({"query":"　 "})",
      R"({"query":"案件","stage":"立案","includeArchived":true})",
  };
  for (const char* text : filters) {
    SCOPED_TRACE(text);
    const Json filter = Json::parse(text);
    Db db = this->db();
    Stmt stmt = Stmt::prepare(db, kCaseListReference).value();
    // The query is trimmed the same way for both sides, so whitespace-only queries bind '' and
    // turn the search off.
    const std::string query = trim(text_of(filter, "query"));
    std::string like = "%";
    // Under ESCAPE '\' each backslash, % and _ gets a backslash in front: the query 50% becomes
    // the pattern %50\%% and matches only a literal percent sign.
    for (char ch : query) like += (ch == '\\' || ch == '%' || ch == '_') ? std::string{'\\', ch} : std::string{ch};
    stmt.bind(":include_archived", int64_t(filter.value("includeArchived", false) ? 1 : 0))
        .bind(":stage", trim(text_of(filter, "stage")))
        .bind(":query", query)
        .bind(":like", like + "%");
    const auto reference = collect_rows(stmt, read_case_list_row).value();
    // The unfiltered list must have rows; otherwise two empty lists would agree and prove nothing.
    ASSERT_FALSE(reference.empty() && std::string(text) == "{}");
    // Both sides pass through list_text and the same writer, so only rows, their order and their
    // counts can differ.
    EXPECT_EQ(listed("case_list", {{"filter", filter}}, kByUpdate),
              settle_ties(Json::parse(list_text(reference, write_case_list_item_json).text), kByUpdate));
  }
}

// The whole list is counted table by table on connections of their own; when the ledger changes
// meanwhile it is counted in one statement instead. Both give the same rows.
TEST_F(SeededListTest, WholeCaseListCountedSideBySideEqualsOneStatement) {
  for (bool archived : {false, true}) {
    SCOPED_TRACE(archived);
    Db db = this->db();
    CaseFilter filter;
    filter.include_archived = archived;
    // read_whole_case_list answers with an empty optional when it cannot use its side-by-side
    // counts; here the seeded ledger must take that path.
    auto side_by_side = read_whole_case_list(db, archived).value();
    ASSERT_TRUE(side_by_side.has_value());
    // case_list_sql with only include_archived set gives the one-statement form of the same list.
    Stmt stmt = Stmt::prepare(db, case_list_sql(filter)).value();
    const auto one_statement = collect_rows(stmt, read_case_list_row).value();
    EXPECT_EQ(settle_ties(Json::parse(list_text(*side_by_side, write_case_list_item_json).text), kByUpdate),
              settle_ties(Json::parse(list_text(one_statement, write_case_list_item_json).text), kByUpdate));
  }
  // A counted row of a case whose id is not a record id (a case made elsewhere) does not fit the
  // side-by-side rows: the whole list is then counted in one statement, with the same answer.
  Db db = this->db();
  // The party row belongs to the case 'empty', which the side-by-side counting cannot place.
  ASSERT_TRUE(db.exec("INSERT INTO case_parties (id, case_id, name, role, created_at, updated_at) VALUES "
                      "('p-empty', 'empty', '甲', 'client', '2024-04-04T00:00:00.000Z', '2024-04-04T00:00:00.000Z')")
                  .ok());
  // The side-by-side path must now give up, and query_case_list must still give the full list.
  EXPECT_FALSE(read_whole_case_list(db, true).value().has_value());
  CaseFilter all;
  all.include_archived = true;
  Stmt stmt = Stmt::prepare(db, case_list_sql(all)).value();
  const auto one_statement = collect_rows(stmt, read_case_list_row).value();
  const auto listed = query_case_list(db, all).value();
  // Keyed by id, so the comparison ignores order entirely and checks only each row's content.
  auto by_id = [](const Json& rows) {
    std::map<std::string, Json> out;
    for (const Json& row : rows) out[row["id"].get<std::string>()] = row;
    return out;
  };
  EXPECT_EQ(by_id(Json::parse(list_text(listed, write_case_list_item_json).text)),
            by_id(Json::parse(list_text(one_statement, write_case_list_item_json).text)));
}

TEST_F(SeededListTest, EventListsEqualTheReference) {
  const std::string big = ids_.big_case;
  // Filters cover null caseId and from (read as no filter), duplicate and empty event types, a
  // type that differs only in case, a timestamp with an offset (compared as text), queries holding
  // % and _, and a case that does not exist.
  const Json filters[] = {
      Json::object(),
      {{"caseId", big}},
      {{"caseId", ids_.typical_case}},
      {{"caseId", nullptr}, {"from", nullptr}},
      {{"caseId", ""}, {"eventTypes", {"phone", "phone", "", "meeting"}}},
      {{"eventTypes", {"Phone"}}},
      {{"from", "2021-01-01T00:00:00.000Z"}, {"to", "2024-01-01T00:00:00.000Z"}},
      {{"from", "2024-01-01T08:00:00+08:00"}},
      {{"query", "5%"}},
      {{"query", "事项_1"}},
      {{"query", "  "}},
      {{"caseId", big}, {"eventTypes", {"other", "phone"}}, {"from", "2020"}, {"to", "2026"}, {"query", "沟通"}},
      {{"caseId", "no such case"}},
  };
  Db db = this->db();
  // Archive times are read once so that each event's materials can be tie-settled by archive time,
  // as their reference orders them.
  std::map<std::string, std::string> archived_at;
  Stmt times = Stmt::prepare(db, "SELECT id, archived_at FROM materials").value();
  while (times.step().value()) archived_at[times.text(0)] = times.text(1);
  // Each event's materials in archive order, ties settled as for the list itself.
  auto settled = [&](Json list) {
    // Each event's materials are settled first, then the events themselves; both sides go through
    // this same lambda.
    for (Json& event : list)
      event["materials"] = settle_ties(event["materials"], [&](const Json& m) { return archived_at[m["id"]]; });
    return settle_ties(std::move(list), kByOccurrence);
  };
  bool some_materials = false;
  for (const Json& filter : filters) {
    SCOPED_TRACE(filter.dump());
    Stmt stmt = Stmt::prepare(db, kEventListReference).value();
    const std::string query = trim(text_of(filter, "query"));
    stmt.bind(":case_id", text_of(filter, "caseId"))
        .bind(":from", text_of(filter, "from"))
        .bind(":to", text_of(filter, "to"))
        .bind(":query", query)
        .bind(":like", "%" + query + "%")
        .bind(":types", list_parameter(filter, "eventTypes", true));
    auto reference = collect_rows(stmt, read_event_row).value();
    Stmt materials = Stmt::prepare(db, kEventMaterialsReference).value();
    for (CaseEvent& event : reference) {
      // reset lets the one prepared statement be rebound for the next event.
      materials.reset();
      materials.bind(1, event.id);
      while (materials.step().value())
        event.materials.push_back({materials.text(0), materials.text(1), materials.text(2)});
      // Records whether any filter produced an event with materials, so that the material path is
      // known to have been compared.
      some_materials = some_materials || !event.materials.empty();
    }
    EXPECT_EQ(settled(listed("event_list", {{"filter", filter}}, kByOccurrence)),
              settled(Json::parse(list_text(reference, write_event_json).text)));
  }
  EXPECT_TRUE(some_materials);
}

TEST_F(SeededListTest, TaskListsEqualTheReference) {
  // Filters cover statuses that are all empty (bound as "[]"), an untrimmed " open" bound as it
  // stands, candidates with and without an explicit status, duplicate statuses, a from and to on
  // one instant, and a from later than to, which as text compares to no rows.
  const Json filters[] = {
      Json::object(),
      {{"caseId", ids_.typical_case}},
      {{"statuses", {"candidate"}}},
      {{"statuses", {"", ""}}},
      {{"statuses", {" open"}}},
      {{"includeCandidates", true}},
      {{"statuses", {"open"}}, {"includeCandidates", true}},
      {{"statuses", {"done", "cancelled", "done"}}},
      {{"kinds", {"todo", "hearing"}}},
      {{"from", "2024-03-03T00:00:00.000Z"}, {"to", "2024-03-03T00:00:00.000Z"}},
      {{"from", "2026-01-01"}, {"to", "2020-01-01"}},
      {{"caseId", "no such case"}},
      {{"caseId", ids_.big_case}, {"statuses", {"open", "candidate"}}, {"kinds", {"todo", "deadline"}},
       {"from", "2019"}, {"to", "2030"}},
  };
  Db db = this->db();
  for (const Json& filter : filters) {
    SCOPED_TRACE(filter.dump());
    // The shared column list plus the reference clause, so map_task_row reads the same columns as
    // the command does.
    Stmt stmt = Stmt::prepare(db, std::string(kTaskSelect) + kTaskListReferenceClause).value();
    stmt.bind(":case_id", text_of(filter, "caseId"))
        .bind(":from", text_of(filter, "from"))
        .bind(":to", text_of(filter, "to"))
        .bind(":statuses", list_parameter(filter, "statuses", false))
        .bind(":kinds", list_parameter(filter, "kinds", false))
        .bind(":include_candidates", int64_t(filter.value("includeCandidates", false) ? 1 : 0));
    std::vector<Task> reference;
    while (stmt.step().value()) reference.push_back(map_task_row(stmt));
    EXPECT_EQ(listed("task_list", {{"filter", filter}}, kByDue),
              settle_ties(Json::parse(list_text(reference, write_task_json).text), kByDue));
  }
}

TEST_F(SeededListTest, WorkRecordListsEqualTheReference) {
  Db db = this->db();
  // "empty" is a case with no records and "none" names no case; both must give an empty list.
  for (const std::string& case_id : {ids_.big_case, ids_.typical_case, std::string("empty"), std::string("none")}) {
    SCOPED_TRACE(case_id);
    Stmt stmt = Stmt::prepare(db, kWorkRecordListReference).value();
    stmt.bind(1, case_id);
    std::vector<WorkRecord> reference;
    while (stmt.step().value()) reference.push_back(read_work_record_row(stmt));
    EXPECT_EQ(listed("work_record_list", {{"caseId", case_id}}, kByUpdate),
              settle_ties(Json::parse(list_text(reference, write_work_record_json).text), kByUpdate));
  }
}

TEST_F(SeededListTest, MaterialListsEqualTheReference) {
  // A caseId with a leading space is bound untrimmed while the category is trimmed; the queries
  // without ESCAPE keep % and _ as wildcards.
  const Json filters[] = {
      Json::object(),
      {{"caseId", ids_.typical_case}},
      {{"caseId", ""}, {"category", " 合同 "}},
      {{"caseId", " " + ids_.typical_case}},
      {{"query", "证据1-"}},
      {{"query", "5%1"}},
      {{"query", "案件_0"}},
      {{"from", "2024-02-02T00:00:00.000Z"}, {"to", "2024-02-02T00:00:00.000Z"}},
      {{"caseId", ids_.big_case}, {"category", "证据"}, {"from", "2019"}, {"to", "2030"}, {"query", "pdf"}},
  };
  Db db = this->db();
  for (const Json& filter : filters) {
    SCOPED_TRACE(filter.dump());
    Stmt stmt = Stmt::prepare(db, std::string(kMaterialSelect) + kMaterialListReferenceClause).value();
    const std::string query = trim(text_of(filter, "query"));
    stmt.bind(":case_id", text_of(filter, "caseId"))
        .bind(":category", trim(text_of(filter, "category")))
        .bind(":from", text_of(filter, "from"))
        .bind(":to", text_of(filter, "to"))
        .bind(":query", query)
        .bind(":like", "%" + query + "%");
    // read_material_row also takes the workspace root, so the reference rows are built as the
    // command's are.
    const auto reference = collect_rows(stmt, [&](const Stmt& row) { return read_material_row(row, root()); }).value();
    EXPECT_EQ(listed("material_list", {{"filter", filter}}, kByArchive),
              settle_ties(Json::parse(list_text(reference, write_material_json).text), kByArchive));
  }
}

// Whether the database has statistics or not, a given case is found through its case index and
// no list falls back to the task status index for its counts.
TEST_F(SeededListTest, ACaseIsSearchedThroughTheCaseIndexWithOrWithoutStatistics) {
  // Every filter fixes a case id, and the narrowed ones add further terms, to show that those
  // terms do not pull the planner off the case index.
  Db db = this->db();
  EventFilter events;
  events.case_id = ids_.big_case;
  EventFilter narrowed = events;
  narrowed.event_types = {"phone"};
  narrowed.from = "2020";
  narrowed.query = "沟通";
  TaskFilter tasks;
  tasks.case_id = ids_.big_case;
  TaskFilter tasks_narrowed = tasks;
  tasks_narrowed.statuses = {"open"};
  tasks_narrowed.kinds = {"todo"};
  tasks_narrowed.from = "2020";
  MaterialFilter materials;
  materials.case_id = ids_.big_case;
  MaterialFilter materials_narrowed = materials;
  materials_narrowed.category = "证据";
  materials_narrowed.query = "pdf";
  materials_narrowed.from = "2020";
  // The second pass runs ANALYZE on the same connection, so statistics exist there for every later
  // plan.
  for (bool analyzed : {false, true}) {
    SCOPED_TRACE(analyzed ? "after ANALYZE" : "without statistics");
    if (analyzed) ASSERT_TRUE(db.exec("ANALYZE").ok());
    // Each statement is paired with text its EXPLAIN QUERY PLAN detail must contain: a search of
    // the named index by an equality on its first column. Once types and a query narrow the
    // events, their materials must be found through the materials' event index.
    const std::pair<std::string, const char*> plans[] = {
        {event_list_sql(events), "idx_events_case_time (case_id=?"},
        {event_list_sql(narrowed), "idx_events_case_time (case_id=?"},
        {event_list_materials_sql(events), "idx_events_case_time (case_id=?"},
        {event_list_materials_sql(narrowed), "idx_materials_event (event_id=?"},
        {task_list_sql(tasks), "idx_tasks_case_due (case_id=?"},
        {task_list_sql(tasks_narrowed), "idx_tasks_case_due (case_id=?"},
        {kWorkRecordListSql, "idx_records_case_time (case_id=?"},
        {material_list_statement(materials), "idx_materials_case_time (case_id=?"},
        {material_list_statement(materials_narrowed), "idx_materials_case_time (case_id=?"},
    };
    for (const auto& [sql, index] : plans) {
      const std::string plan = testing::query_plan(db, sql);
      EXPECT_NE(plan.find(index), std::string::npos) << sql << "\n" << plan;
    }
    // The case list is planned for three filters, from empty to one with a query, a stage and
    // archived cases.
    for (const CaseFilter& filter : {CaseFilter{}, CaseFilter{"", "", true}, CaseFilter{"张", "立案", true}}) {
      const std::string plan = testing::query_plan(db, case_list_sql(filter));
      // The case list's counts must not go through the task status index; they must use the case
      // indexes of events and parties.
      EXPECT_EQ(plan.find("idx_tasks_status_due"), std::string::npos) << plan;
      EXPECT_NE(plan.find("idx_events_case_time"), std::string::npos) << plan;
      EXPECT_NE(plan.find("idx_parties_case"), std::string::npos) << plan;
    }
  }
}

}  // namespace
}  // namespace keva
