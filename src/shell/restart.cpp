/*
 * Reads this process's own command line, and starts a program as a separate process with
 * posix_spawn without waiting for it.
 */
#include "shell/restart.h"

#include <signal.h>
#include <spawn.h>

#include <fstream>
#include <iterator>

#include "util/process.h"

extern char** environ;

namespace keva::shell {

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // Each argument ends in a NUL: "a\0b\0" gives ["a", "b"], and an empty argument stays as an
  // empty string. An unreadable file gives no arguments.
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

Status start_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // With no arguments given, argv holds only the program's own path.
  const std::vector<std::string> words = args.empty() ? std::vector<std::string>{program.native()} : args;
  std::vector<char*> argv = exec_vector(words);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Descriptors from 3 up are closed in the child, while 0, 1 and 2 stay.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // ignored here; the new program sets up its own handling
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawn returns the error number itself rather than setting errno, so rc goes straight to
  // io_error. The child's pid is not kept.
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return io_error(rc);
  return {};
}

}  // namespace keva::shell
