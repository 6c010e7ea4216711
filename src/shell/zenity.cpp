/*
 * Starts zenity as a child process and captures its standard output through a pipe. The child gets
 * this process's environment, plus a UTF-8 LC_ALL when the inherited locale has no UTF-8 codeset.
 * zenity_environment builds that environment, and run_zenity spawns the child, reads its output to
 * end of file and then reaps it.
 */
#include "shell/zenity.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/process.h"
#include "util/unique_fd.h"

extern char** environ;

namespace keva::shell {

namespace {

// The locale a child would take from `environ` (LC_ALL, then LC_CTYPE, then LANG).
std::string inherited_ctype_locale() {
  // Checks in POSIX precedence order; an empty value counts as unset, and when none is set the
  // result is C.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "C";
}

}  // namespace

std::vector<std::string> zenity_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  bool utf8 = false;
  // newlocale fails when the named locale is not installed, so utf8 stays false and the override
  // is added.
  if (locale_t loc = newlocale(LC_CTYPE_MASK, inherited_ctype_locale().c_str(), nullptr)) {
    utf8 = std::strcmp(nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
    freelocale(loc);
  }
  if (!utf8) {
    // Any LC_ALL already present is removed first, so the child sees only the appended one.
    std::erase_if(env, [](const std::string& v) { return v.starts_with("LC_ALL="); });
    env.emplace_back("LC_ALL=C.UTF-8");
  }
  return env;
}

std::pair<int, std::string> run_zenity(const std::vector<std::string>& args) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of the child except through the dup2 file action, which copies
  // the write end onto standard output.
  if (pipe2(fds, O_CLOEXEC) != 0) return {-1, ""};
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  std::vector<std::string> words = {"zenity"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = exec_vector(words);
  const std::vector<std::string> env = zenity_environment();
  std::vector<char*> envp = exec_vector(env);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must close before reading; while this process still holds it, read
  // never reaches end of file.
  write_end.reset();
  if (rc != 0) return {-1, std::strerror(rc)};
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(read_end.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {status, out};
}

}  // namespace keva::shell
