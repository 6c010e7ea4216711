// Times report_export {format: "docx"} through the dispatcher on a saved work log of about 1 MiB
// (the templates' Markdown, mostly Chinese), next to `pandoc -f markdown -t docx` on the same
// Markdown in the same run. Each figure is the median of its runs.
//
//   build/bench/bench_report_export [runs, default 20] [pandoc runs, default the same]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "dispatch.h"
#include "setup.h"
#include "sqlite.h"
#include "util/time.h"
#include "workspace_db.h"

// Passed to posix_spawnp so that pandoc sees this process's environment, PATH included.
extern char** environ;

namespace keva::bench {
namespace {

using Clock = std::chrono::steady_clock;
// The saved work log grows in batches of events until its preview body reaches this many bytes.
constexpr size_t kTargetBytes = 1 << 20;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's list alone. An even count averages the
// two middle values: {3, 1, 4, 2} gives (2 + 3) / 2 = 2.5. runs and pandoc_runs are at least 1, so
// the list is never empty here.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs a program from an argument vector and waits; false when it cannot start or fails.
bool run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  // Output is not redirected; pandoc writes its result to the file named by -o.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A dispatcher reply with its JSON text already parsed.
struct Reply {
  bool ok;
  Json value;
};
// Blocks until the dispatcher's callback fulfils the promise. The reply text is parsed inside the
// callback.
Reply call(const Services& services, const std::string& name, Json args) {
  std::promise<Reply> done;
  auto answer = done.get_future();
  dispatch_command(services, Call{name, std::move(args), false, [&](bool ok, std::string json) {
                                    done.set_value({ok, Json::parse(json)});
                                  }});
  return answer.get();
}

// Adds `count` confirmed events in March 2025 with Chinese titles, summaries and participants.
Status add_events(Db& db, int first, int count) {
  // The arrays rotate independently: titles and types by i % 6, summaries by i % 3. The event
  // number in each title keeps every title distinct.
  static const char* kTitles[] = {"与委托人电话沟通证据清单", "会见委托人并核对借款凭证", "向法院提交证据目录及说明",
                                  "与对方代理人协商调解方案", "参加庭前会议并确认争议焦点", "整理银行流水并制作对账表"};
  static const char* kSummaries[] = {
      "确认借条原件由委托人保管，约定下周三前交付律师核验；\n补充说明转账记录与借款金额之间的对应关系。",
      "对方提出分期还款意向，需与委托人商议最低可接受金额；\n记录对方代理人的联系方式与答复期限。",
      "法院要求在举证期限内补充提交银行流水及聊天记录截图，\n并附证据清单一式三份。"};
  static const char* kTypes[] = {"phone", "meeting", "document", "wechat", "hearing", "material"};
  // All inserts run in one transaction committed at the end; an early return from a failed insert
  // leaves it uncommitted.
  KEVA_ASSIGN_OR_RETURN(Transaction tx, Transaction::begin(db));
  // ?5 fills occurred_at, created_at and updated_at alike. The case id, participants, status and
  // source are fixed for every row.
  KEVA_ASSIGN_OR_RETURN(Stmt insert, Stmt::prepare(db,
                                                   "INSERT INTO case_events (id, case_id, event_type, title, summary, "
                                                   "occurred_at, created_at, updated_at, participants, status, "
                                                   "source, backfilled) VALUES (?1, 'c', ?2, ?3, ?4, ?5, ?5, ?5, "
                                                   "'张三、律师甲', 'confirmed', 'manual', ?6)"));
  // The base instant equals the preview's `from`, and the offset below stays under 31 days. Every
  // event therefore lands inside the previewed window, which ends 31 days later.
  const Instant march = parse_timestamp("2025-02-28T16:00:00Z").value();
  for (int i = first; i < first + count; ++i) {
    insert.reset();
    insert.bind(1, fmt::format("e{}", i)).bind(2, kTypes[i % 6]).bind(3, fmt::format("{}（第{}次）", kTitles[i % 6], i));
    // Events are 600 s apart and wrap at 31 days: i = 5000 gives 3,000,000 % 2,678,400 = 321,600
    // s, about 3.7 days after the base. The int64_t cast keeps i * 600 from overflowing int.
    insert.bind(4, kSummaries[i % 3]).bind(5, format_timestamp(add_seconds(march, int64_t(i) * 600 % (31 * 86400))));
    // backfilled alternates between 0 and 1.
    insert.bind(6, int64_t(i % 2));
    KEVA_TRY(insert.run());
  }
  return tx.commit();
}

int main_bench(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int pandoc_runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : runs;
  // The process id in the folder name keeps simultaneous runs apart.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / fmt::format("keva-bench-export-{}", getpid());
  const std::filesystem::path root = dir / "workspace";
  std::filesystem::create_directories(dir);
  if (!create_workspace_folders(root).ok() || !prepare_workspace_db(root).ok()) return 1;
  AppState state(root);
  Services services;
  services.state = &state;

  Db db = *open_workspace_db(root);
  // Creates case 'c', the id that add_events hard-codes for every event.
  if (!db.exec("INSERT INTO cases (id, title, case_number, client_name, stage, created_at, updated_at) VALUES "
               "('c', '韩冬诉彭立新民间借贷纠纷', '（2025）京0105民初123号', '韩冬', '一审', 't', 't')")
           .ok())
    return 1;
  const Json preview_input = {{"caseId", "c"},
                              {"kind", "work_log"},
                              {"from", "2025-02-28T16:00:00.000Z"},
                              {"to", "2025-03-31T15:59:59.999Z"}};
  std::string body;
  // Each pass adds 500 more events whose ids continue from the previous batch, then previews the
  // whole window again. The loop stops at the first body of at least 1 MiB.
  for (int events = 0; body.size() < kTargetBytes; events += 500) {
    if (!add_events(db, events, 500).ok()) return 1;
    Reply preview = call(services, "report_preview", {{"input", preview_input}});
    if (!preview.ok) return 1;
    body = preview.value["body"].get<std::string>();
  }
  // Saving the preview yields the deliverable id that report_export takes.
  Reply saved = call(services, "report_save", {{"input",
                                                {{"caseId", "c"},
                                                 {"kind", "work_log"},
                                                 {"title", "办案日志"},
                                                 {"periodStart", preview_input["from"]},
                                                 {"periodEnd", preview_input["to"]},
                                                 {"body", body}}}});
  if (!saved.ok) return 1;
  body = saved.value["body"].get<std::string>();  // as stored: trimmed
  const std::filesystem::path markdown = dir / "body.md";
  std::ofstream(markdown, std::ios::binary) << body;
  size_t chinese = 0;
  for (unsigned char c : body) chinese += c >= 0xE0 && c < 0xF0;  // lead bytes of 3-byte characters
  // Each such character is 3 bytes, so 300 * count / size is their share of the bytes: 300,000
  // lead bytes in 1,000,000 bytes give 90%.
  std::printf("body: %zu bytes, %zu lines, %zu characters of 3 bytes (%.0f%% of the bytes)\n", body.size(),
              size_t(std::count(body.begin(), body.end(), '\n')) + 1, chinese, 300.0 * chinese / body.size());

  std::vector<double> ours;
  size_t docx_bytes = 0;
  for (int i = 0; i <= runs; ++i) {  // the first run warms the caches and is not counted
    auto start = Clock::now();
    // Every run exports the same saved deliverable, so all runs convert the same body.
    Reply exported = call(services, "report_export", {{"deliverableId", saved.value["id"]}, {"format", "docx"}});
    const double ms = ms_since(start);
    if (!exported.ok) {
      std::fprintf(stderr, "export failed: %s\n", exported.value.dump().c_str());
      return 1;
    }
    if (i > 0) ours.push_back(ms);
    // The size printed is that of the last run's output file.
    docx_bytes = std::filesystem::file_size(exported.value["path"].get<std::string>());
  }
  std::vector<double> theirs;
  for (int i = 0; i < pandoc_runs; ++i) {
    auto start = Clock::now();
    // Each pandoc run overwrites the same output file, whose size is printed after the loop.
    if (!run({"pandoc", "-f", "markdown", "-t", "docx", "-o", (dir / "pandoc.docx").string(), markdown.string()})) {
      std::fprintf(stderr, "pandoc failed or is not installed\n");
      return 1;
    }
    theirs.push_back(ms_since(start));
  }
  const double a = median(ours), b = median(theirs);
  std::printf("report_export docx, median of %d: %9.1f ms (%zu bytes)\n", runs, a, docx_bytes);
  std::printf("pandoc -t docx,     median of %d: %9.1f ms (%zu bytes)\n", pandoc_runs, b,
              size_t(std::filesystem::file_size(dir / "pandoc.docx")));
  // A ratio above 1 means pandoc took longer than report_export.
  std::printf("ratio: %.1fx\n", b / a);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace keva::bench

int main(int argc, char** argv) { return keva::bench::main_bench(argc, argv); }
