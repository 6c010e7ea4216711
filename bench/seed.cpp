/*
 * Fills a prepared workspace database with a synthetic ledger inside one transaction and returns
 * the ids that the list benchmarks query by. Six INSERT statements are prepared once, then bound
 * and run for each row through a helper that resets each statement after use. A random generator
 * seeded with 42 picks times within an eight-year span. Cases are written first, each followed at
 * once by its parties, tasks, materials and work records. Events then go to the first case in bulk
 * and round-robin over the rest, and the first three case ids come back, with fallbacks when fewer
 * exist.
 */
#include "seed.h"

#include <fmt/format.h>

#include <random>

#include "sqlite.h"
#include "util/ids.h"
#include "util/time.h"
#include "workspace_db.h"

namespace keva::bench {

namespace {

// Rows cycle through these arrays by index modulo their length; the stage, for example, is
// kStages[i % 5].
constexpr const char* kStages[] = {"咨询", "一审", "二审", "执行", "再审"};
constexpr const char* kEventTypes[] = {"phone", "meeting", "wechat", "material", "document", "hearing", "other"};
constexpr const char* kTaskStatuses[] = {"open", "done", "cancelled", "candidate"};
constexpr const char* kTaskKinds[] = {"todo", "deadline", "hearing", "appointment"};
constexpr const char* kRoles[] = {"client", "opponent", "contact", "court", "other"};
constexpr const char* kCategories[] = {"证据", "合同", "聊天记录", "其他"};

// A stored timestamp `minutes` after 2019-01-01T00:00:00Z.
std::string stamp(int64_t minutes) { return format_timestamp({1546300800 + minutes * 60, 0}); }

}  // namespace

Result<SeededIds> seed_workspace(const std::filesystem::path& root, const SeedSizes& sizes) {
  KEVA_ASSIGN_OR_RETURN(Db db, open_workspace_db(root));
  KEVA_ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(db));
  // A fixed seed makes the picked times and lags repeat from run to run for the same sizes.
  std::mt19937_64 rng(42);
  // Gives a value in [0, n); n must be positive, or the modulo divides by zero.
  auto pick = [&](int64_t n) { return int64_t(rng() % uint64_t(n)); };
  // 8 × 365 × 24 × 60 = 4,204,800 minutes, with leap days ignored.
  constexpr int64_t kSpan = 8LL * 365 * 24 * 60;  // eight years of minutes

  KEVA_ASSIGN_OR_RETURN(Stmt add_case, Stmt::prepare(db, R"sql(
    INSERT INTO cases (id, title, case_number, cause, stage, client_name, opponent_name, court, lawyer,
                       amount_cents, commissioned_on, summary, status, created_at, updated_at)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '某区人民法院', '王律师', ?8, '', '', ?9, ?10, ?11))sql"));
  KEVA_ASSIGN_OR_RETURN(Stmt add_party, Stmt::prepare(db, R"sql(
    INSERT INTO case_parties (id, case_id, name, role, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?5))sql"));
  KEVA_ASSIGN_OR_RETURN(Stmt add_event, Stmt::prepare(db, R"sql(
    INSERT INTO case_events (id, case_id, event_type, title, summary, occurred_at, created_at, updated_at,
                             participants, backfilled)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, '', ?8))sql"));
  KEVA_ASSIGN_OR_RETURN(Stmt add_task, Stmt::prepare(db, R"sql(
    INSERT INTO task_deadlines (id, case_id, kind, title, due_at, status, source, created_at, updated_at, completed_at)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9))sql"));
  KEVA_ASSIGN_OR_RETURN(Stmt add_material, Stmt::prepare(db, R"sql(
    INSERT INTO materials (id, case_id, event_id, original_name, stored_path, media_type, media_kind, category,
                           size_bytes, sha256, status, archived_at)
    VALUES (?1, ?2, NULL, ?3, ?4, 'application/pdf', 'pdf', ?5, ?6, ?7, ?8, ?9))sql"));
  KEVA_ASSIGN_OR_RETURN(Stmt add_record, Stmt::prepare(db, R"sql(
    INSERT INTO work_records (id, case_id, title, body, visibility, status, version, created_at, updated_at, confirmed_at)
    VALUES (?1, ?2, ?3, '工作内容', 'internal', 'confirmed', 1, ?4, ?4, ?4))sql"));

  // Resetting after every run, failed or not, lets the next row rebind the same statement.
  auto run = [](Stmt& s) -> Status {
    Status st = s.run();
    s.reset();
    return st;
  };

  std::vector<std::string> case_ids;
  case_ids.reserve(size_t(sizes.cases));
  // Each case's own rows are inserted right after it, so they reuse its id and creation time.
  for (int i = 0; i < sizes.cases; ++i) {
    std::string id = new_record_id();
    int64_t created = pick(kSpan);
    // Names repeat by i % 97 and i % 89, so a name query such as 张1 matches many cases. Every
    // tenth case (i % 10 == 9) is archived, and updated_at falls up to a year after created_at.
    add_case.bind(1, id)
        .bind(2, fmt::format("案件{:05} 张{}诉李{}合同纠纷", i, i % 97, i % 89))
        .bind(3, fmt::format("(2024)京0105民初{}号", 10000 + i))
        .bind(4, i % 3 == 0 ? "买卖合同纠纷" : "民间借贷纠纷")
        .bind(5, kStages[i % 5])
        .bind(6, fmt::format("张{}", i % 97))
        .bind(7, fmt::format("李{}", i % 89))
        .bind(8, int64_t(100000 + i))
        .bind(9, i % 10 == 9 ? "archived" : "active")
        .bind(10, stamp(created))
        .bind(11, stamp(created + pick(60 * 24 * 365)));
    KEVA_TRY(run(add_case));
    for (int p = 0; p < sizes.parties_per_case; ++p) {
      add_party.bind(1, new_record_id()).bind(2, id).bind(3, fmt::format("当事人{}-{}", i, p))
          .bind(4, kRoles[p % 5]).bind(5, stamp(created));
      KEVA_TRY(run(add_party));
    }
    for (int t = 0; t < sizes.tasks_per_case; ++t) {
      // Status cycles with i + t. Only candidates get source ai_candidate, and only done tasks get
      // a completed_at, which is set to the due time.
      const char* status = kTaskStatuses[(i + t) % 4];
      int64_t due = created + pick(kSpan / 4);
      add_task.bind(1, new_record_id()).bind(2, id).bind(3, kTaskKinds[t % 4]).bind(4, fmt::format("待办{}-{}", i, t))
          .bind(5, stamp(due)).bind(6, status).bind(7, std::string(status) == "candidate" ? "ai_candidate" : "manual")
          .bind(8, stamp(created))
          .bind(9, std::string(status) == "done" ? std::optional<std::string>(stamp(due)) : std::nullopt);
      KEVA_TRY(run(add_task));
    }
    // Only case index 2 gets the large material count, and only when that count is above 0; index
    // 2 is the case returned as material_case.
    const int materials = i == 2 && sizes.big_material_case_materials > 0 ? sizes.big_material_case_materials
                                                                          : sizes.materials_per_case;
    for (int m = 0; m < materials; ++m) {
      std::string mid = new_record_id();
      add_material.bind(1, mid).bind(2, id).bind(3, fmt::format("证据{}-{}.pdf", i, m))
          .bind(4, fmt::format("attachments/{}/{}-证据.pdf", id, mid)).bind(5, kCategories[m % 4])
          .bind(6, int64_t(1000 + m)).bind(7, fmt::format("{:064x}", uint64_t(i) * 131 + uint64_t(m)))
          .bind(8, m % 5 == 4 ? "missing" : "archived").bind(9, stamp(created + pick(kSpan / 4)));
      KEVA_TRY(run(add_material));
    }
    for (int r = 0; r < sizes.work_records_per_case; ++r) {
      add_record.bind(1, new_record_id()).bind(2, id).bind(3, fmt::format("工作记录{}-{}", i, r))
          .bind(4, stamp(created + pick(kSpan / 4)));
      KEVA_TRY(run(add_record));
    }
    case_ids.push_back(std::move(id));
  }

  // Each event occurs somewhere in the eight years. One time in four its record lags by up to
  // three days, otherwise by under ten minutes. A lag above 15 minutes marks the event backfilled.
  auto event = [&](const std::string& case_id, int n) -> Status {
    int64_t occurred = pick(kSpan);
    int64_t lag = pick(4) == 0 ? pick(60 * 24 * 3) : pick(10);
    add_event.bind(1, new_record_id()).bind(2, case_id).bind(3, kEventTypes[n % 7])
        .bind(4, fmt::format("事项{} 电话沟通", n)).bind(5, "沟通案件进展").bind(6, stamp(occurred))
        .bind(7, stamp(occurred + lag)).bind(8, int64_t(lag > 15 ? 1 : 0));
    return run(add_event);
  };
  for (int n = 0; n < sizes.big_case_events; ++n) KEVA_TRY(event(case_ids.front(), n));
  // Events after the first case go round-robin over cases 1 to size - 1: with 10,000 cases, n = 0
  // goes to case 1, n = 9998 to case 9999, and n = 9999 back to case 1. The size check skips this
  // loop when there is only one case.
  for (int n = 0; n < sizes.events_other_cases && case_ids.size() > 1; ++n)
    KEVA_TRY(event(case_ids[1 + size_t(n) % (case_ids.size() - 1)], n));

  // Under SQLite's transaction rules, no seeded row is visible to other connections until this
  // commit.
  KEVA_TRY(tx.commit());
  // With a single case, the typical and material ids fall back to the first case.
  const std::string& typical = case_ids.size() > 1 ? case_ids[1] : case_ids.front();
  return SeededIds{case_ids.front(), typical, case_ids.size() > 2 ? case_ids[2] : typical};
}

}  // namespace keva::bench
