// Archives one large file through material_archive and times it next to `cp` followed by
// `sha256sum` of the copy, on the same file in the same run (warm page cache for all).
//
//   build/bench/bench_archive [folder] [size in MiB, default 1024]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <vector>

#include "dispatch.h"
#include "setup.h"
#include "sqlite.h"
#include "workspace_db.h"

// Handed to posix_spawnp so that each child runs with this process's environment.
extern char** environ;

namespace keva::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Gives elapsed wall time in seconds on the steady clock, so a clock adjustment during a run does
// not skew a figure.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs a program with an argument vector, its output discarded; false when it fails.
bool run(std::vector<std::string> argv) {
  // posix_spawnp wants a null-terminated array of mutable char pointers; they point into the
  // by-value `argv` strings, which live until the child has been waited for.
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard output goes to /dev/null, so `cat` and `sha256sum` print nothing while their
  // error messages still reach the terminal.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A nonzero rc means the child never started, for example because the program is not on PATH, so
  // there is nothing to wait for.
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  // Success needs a normal exit with status 0; a child killed by a signal counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Writes `mib` MiB of varied bytes, so that no layer can compress or skip them.
bool write_source(const std::filesystem::path& path, size_t mib) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // 131,072 words of 8 bytes make one 1 MiB block, which is refilled and written once for each
  // requested MiB.
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < mib; ++i) {
    for (uint64_t& v : block) {
      // A xorshift step on the 64-bit state; the state carries across blocks, so each block
      // continues the sequence instead of restarting it.
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      v = x;
    }
    if (std::fwrite(block.data(), 8, block.size(), f) != block.size()) return false;
  }
  return std::fclose(f) == 0;
}

void report(const char* label, double secs, size_t mib) {
  std::printf("%-44s %8.3f s %9.1f MiB/s\n", label, secs, double(mib) / secs);
}

int main_bench(int argc, char** argv) {
  // The folder defaults to the system temporary directory. strtoul gives 0 for text without
  // leading digits.
  const std::filesystem::path base = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
  const size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
  // The process id in the folder name keeps concurrent runs in the same folder apart.
  const std::filesystem::path dir = base / fmt::format("keva-bench-archive-{}", getpid());
  const std::filesystem::path root = dir / "workspace";
  const std::filesystem::path source = dir / "source.bin";
  const std::filesystem::path copy = dir / "copy.bin";
  std::filesystem::create_directories(dir);
  if (!create_workspace_folders(root).ok() || !prepare_workspace_db(root).ok()) return 1;
  {
    // Case 'c' is the case the archive call files into. The braces close this connection before
    // any timing starts.
    Db db = *open_workspace_db(root);
    if (!db.exec("INSERT INTO cases (id, title, created_at, updated_at) VALUES ('c', '基准', 't', 't')").ok()) return 1;
  }
  if (!write_source(source, mib)) return 1;
  run({"cat", source.string()});  // warm the cache for every contender alike
  std::printf("%zu MiB in %s\n", mib, dir.c_str());

  // Each external figure includes the cost of spawning and reaping its process.
  auto start = Clock::now();
  if (!run({"cp", source.string(), copy.string()})) return 1;
  const double cp_secs = seconds_since(start);
  start = Clock::now();
  if (!run({"sha256sum", copy.string()})) return 1;
  const double sum_secs = seconds_since(start);
  std::filesystem::remove(copy);
  start = Clock::now();
  // This second round also pays for flushing the copy to disk, making it the peer of an archive
  // that fsyncs.
  if (!run({"cp", source.string(), copy.string()}) || !run({"sync", copy.string()})) return 1;
  const double cp_sync_secs = seconds_since(start);
  start = Clock::now();
  if (!run({"sha256sum", copy.string()})) return 1;
  const double sum2_secs = seconds_since(start);
  std::filesystem::remove(copy);

  AppState state(root);
  Services services;
  services.state = &state;
  // The promise turns the dispatcher's reply callback into a blocking wait, so timing stops only
  // once the reply arrives, whichever thread delivers it.
  std::promise<std::pair<bool, std::string>> done;
  auto answer = done.get_future();
  start = Clock::now();
  dispatch_command(services, Call{"material_archive", {{"input", {{"caseId", "c"}, {"paths", {source.string()}}}}},
                                  false, [&](bool ok, std::string json) { done.set_value({ok, std::move(json)}); }});
  auto [ok, json] = answer.get();
  const double archive_secs = seconds_since(start);
  if (!ok) {
    std::fprintf(stderr, "archive failed: %s\n", json.c_str());
    return 1;
  }

  report("cp", cp_secs, mib);
  report("sha256sum of the copy", sum_secs, mib);
  report("cp, then sha256sum", cp_secs + sum_secs, mib);
  report("cp, sync of the copy, then sha256sum", cp_sync_secs + sum2_secs, mib);
  // Every rate divides the same size by its own time, so the rows compare directly.
  report("material_archive (copy+hash in one pass, fsync)", archive_secs, mib);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace keva::bench

int main(int argc, char** argv) { return keva::bench::main_bench(argc, argv); }
