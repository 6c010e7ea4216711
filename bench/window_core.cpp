// The core half of the window benchmark (bench/window.sh): seeds the workspace that the window is
// timed on, and times calls through the dispatcher alone, on that same workspace, so that the
// window's figures have their dispatcher figures beside them.
//
//   bench_window_core seed <root>                 seeds <root>; prints the ids as JSON
//   bench_window_core time <root> <runs> <file>   times each {command, args} of the JSON array in
//                                                 <file>; prints one JSON result per call
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <vector>

#include "dispatch.h"
#include "seed.h"
#include "setup.h"

namespace keva::bench {
namespace {

int seed(const std::filesystem::path& root) {
  if (!create_workspace_folders(root).ok() || !prepare_workspace_db(root).ok()) return 1;
  SeedSizes sizes;
  sizes.big_material_case_materials = 1000;
  Result<SeededIds> ids = seed_workspace(root, sizes);
  if (!ids.ok()) {
    std::fprintf(stderr, "seeding failed: %s\n", ids.error().display().c_str());
    return 1;
  }
  Json out = {{"bigCase", ids->big_case}, {"typicalCase", ids->typical_case}, {"materialCase", ids->material_case}};
  std::printf("%s\n", to_json_text(out).c_str());
  return 0;
}

// Median and 90th percentile of `runs` calls, the row count (arrays) and the reply's size.
Json time_call(const Services& services, const Json& call, int runs) {
  const std::string name = call.value("command", "");
  if (!find_command(name)) return {{"error", "no such command"}};
  std::vector<double> ms;
  Json out = Json::object();
  for (int i = 0; i < runs; ++i) {
    std::promise<std::pair<bool, std::string>> done;
    auto answer = done.get_future();
    auto start = std::chrono::steady_clock::now();
    dispatch_command(services, Call{name, call.value("args", Json::object()), false,
                                    [&](bool ok, std::string json) { done.set_value({ok, std::move(json)}); }});
    auto [ok, json] = answer.get();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!ok) return {{"error", json}};
    if (i == 0) {
      Json value = Json::parse(json);
      out["rows"] = value.is_array() ? value.size() : 1;
      out["bytes"] = json.size();
    }
  }
  std::sort(ms.begin(), ms.end());
  out["medianMs"] = ms[ms.size() / 2];
  out["p90Ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.9))];
  return out;
}

int time_calls(const std::filesystem::path& root, int runs, const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  Json calls = Json::parse(text.str(), nullptr, false);
  if (!calls.is_array()) return 1;
  AppState state(root);
  Services services;
  services.state = &state;
  Json results = Json::array();
  for (const Json& call : calls) results.push_back(time_call(services, call, runs));
  std::printf("%s\n", to_json_text(results).c_str());
  return 0;
}

}  // namespace
}  // namespace keva::bench

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "seed" && argc == 3) return keva::bench::seed(argv[2]);
  if (mode == "time" && argc == 5) return keva::bench::time_calls(argv[2], std::atoi(argv[3]), argv[4]);
  std::fprintf(stderr, "usage: bench_window_core seed <root> | time <root> <runs> <calls.json>\n");
  return 2;
}
