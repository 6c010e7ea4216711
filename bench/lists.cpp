// Times the list commands through the dispatcher on a workspace of 10,000 cases and on one of 100
// cases with the same per-case sizes, before and after ANALYZE.
//
//   build/bench/bench_lists [runs]   (default 30)
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

#include "dispatch.h"
#include "seed.h"
#include "setup.h"
#include "sqlite.h"
#include "workspace_db.h"

namespace keva::bench {
namespace {

// Result of timing one command: median and 90th-percentile latency in milliseconds, and the size
// of the first reply. On failure it holds the error text and leaves the numbers at zero.
struct Timed {
  double median_ms = 0;
  double p90_ms = 0;
  size_t rows = 0;
  std::string error;
};

Timed time_call(const Services& services, const std::string& name, const Json& args, int runs) {
  std::vector<double> ms;
  Timed out;
  for (int i = 0; i < runs; ++i) {
    std::promise<std::pair<bool, std::string>> done;
    auto answer = done.get_future();
    auto start = std::chrono::steady_clock::now();
    // A false return means the name is not a command, and the loop gives up before waiting on the
    // future.
    bool known = dispatch_command(services, Call{name, args, false, [&](bool ok, std::string json) {
                                                   done.set_value({ok, std::move(json)});
                                                 }});
    if (!known) return {0, 0, 0, "unknown command"};
    auto [ok, json] = answer.get();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!ok) return {0, 0, 0, json};
    // Rows are counted once, as the size of the first parsed reply; later replies are only timed.
    if (i == 0) out.rows = Json::parse(json).size();
  }
  std::sort(ms.begin(), ms.end());
  // With 30 runs the sorted list gives the median at index 15 and the p90 at index 27. The min
  // keeps the p90 index inside the list.
  out.median_ms = ms[ms.size() / 2];
  out.p90_ms = ms[std::min(ms.size() - 1, size_t(ms.size() * 0.9))];
  return out;
}

// Because root is declared before state, it is set before state(root) reads it. `services` holds
// the address of `state`, so each Workspace lives behind a unique_ptr and keeps that address
// fixed.
struct Workspace {
  std::filesystem::path root;
  SeededIds ids;
  AppState state;
  Services services;
  explicit Workspace(std::filesystem::path r) : root(std::move(r)), state(root) { services.state = &state; }
};

// One row of the table: a printed label, a command name, and a function that builds arguments from
// a workspace's ids. Both workspaces therefore get the same query, each against its own cases.
struct Probe {
  const char* label;
  std::string command;
  std::function<Json(const SeededIds&)> args;
};

}  // namespace
}  // namespace keva::bench

int main(int argc, char** argv) {
  using namespace keva;
  using namespace keva::bench;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 30;
  char tmpl[] = "/tmp/keva-bench-XXXXXX";
  // mkdtemp replaces the X's with a unique suffix and creates the folder. Both workspaces live
  // under it, and it is removed at the end.
  const std::filesystem::path base = mkdtemp(tmpl);

  // Any failure while preparing or seeding ends the whole program, so every printed table covers
  // both workspaces.
  auto make = [&](const char* name, SeedSizes sizes) {
    auto ws = std::make_unique<Workspace>(base / name);
    if (!create_workspace_folders(ws->root).ok() || !prepare_workspace_db(ws->root).ok()) std::exit(1);
    auto start = std::chrono::steady_clock::now();
    Result<SeededIds> ids = seed_workspace(ws->root, sizes);
    if (!ids.ok()) {
      std::fprintf(stderr, "seeding failed: %s\n", ids.error().display().c_str());
      std::exit(1);
    }
    ws->ids = *ids;
    std::printf("seeded %s: %d cases in %.1f s\n", name, sizes.cases,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return ws;
  };
  SeedSizes large;
  SeedSizes small;
  small.cases = 100;
  // Keeps events per other case close to the large workspace's: 195000 / 9999 = 19 by integer
  // division, times 99 gives 1881 events spread over the 99 other cases.
  small.events_other_cases = large.events_other_cases / (large.cases - 1) * (small.cases - 1);
  auto big = make("large", large);
  auto little = make("small", small);

  const std::vector<Probe> probes = {
      {"case_list, all cases with counts", "case_list",
       [](const SeededIds&) { return Json{{"filter", {{"query", ""}, {"stage", ""}, {"includeArchived", true}}}}; }},
      {"case_list, query 张1", "case_list",
       [](const SeededIds&) { return Json{{"filter", {{"query", "张1"}, {"stage", ""}, {"includeArchived", false}}}}; }},
      {"event_list, the 5,000-event case", "event_list",
       [](const SeededIds& ids) { return Json{{"filter", {{"caseId", ids.big_case}}}}; }},
      {"event_list, all cases in one month", "event_list",
       [](const SeededIds&) {
         return Json{{"filter", {{"from", "2023-03-01T00:00:00.000Z"}, {"to", "2023-03-31T23:59:59.999Z"}}}};
       }},
      {"task_list, open tasks", "task_list",
       [](const SeededIds&) { return Json{{"filter", {{"statuses", {"open"}}}}}; }},
      {"task_list, one case", "task_list",
       [](const SeededIds& ids) { return Json{{"filter", {{"caseId", ids.typical_case}}}}; }},
      {"material_list, one case", "material_list",
       [](const SeededIds& ids) { return Json{{"filter", {{"caseId", ids.typical_case}}}}; }},
      {"work_record_list, one case", "work_record_list",
       [](const SeededIds& ids) { return Json{{"caseId", ids.typical_case}}; }},
  };

  // The same probes run twice, first on tables without statistics and then after ANALYZE has
  // stored statistics for SQLite's query planner.
  for (bool analyzed : {false, true}) {
    if (analyzed) {
      for (auto* ws : {big.get(), little.get()}) {
        Db db = *open_workspace_db(ws->root);
        (void)db.exec("ANALYZE");
      }
    }
    std::printf("\n%s, %d runs each (median / p90 ms, rows)\n", analyzed ? "after ANALYZE" : "without statistics",
                runs);
    std::printf("%-38s %26s %26s\n", "list", "10,000 cases", "100 cases");
    for (const Probe& p : probes) {
      // Each probe is timed on the large workspace and then on the small one, with arguments built
      // from that workspace's own ids.
      Timed l = time_call(big->services, p.command, p.args(big->ids), runs);
      Timed s = time_call(little->services, p.command, p.args(little->ids), runs);
      // A failed cell shows the first 18 characters of its error, right-aligned to the column
      // width.
      auto cell = [](const Timed& t) {
        return t.error.empty() ? fmt::format("{:8.2f} / {:8.2f} {:7}", t.median_ms, t.p90_ms, t.rows)
                               : fmt::format("{:>26}", "error: " + t.error.substr(0, 18));
      };
      std::printf("%-38s %26s %26s\n", p.label, cell(l).c_str(), cell(s).c_str());
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return 0;
}
