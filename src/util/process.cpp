/*
 * Starts helper programs with posix_spawnp, which searches PATH and runs no shell. The argument
 * vector points into a word list that spawn_detached keeps until the spawn returns. With a quiet
 * command, the child's output and error are reopened on /dev/null. After a successful start, a
 * detached thread reaps the child and passes its wait status to the callback.
 */
#include "util/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace keva {

std::vector<char*> exec_vector(const std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  // exec takes char* for historical reasons; it never writes through them.
  for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

ExplorerCommand explorer_open_command(const std::filesystem::path& path) {
  std::error_code ec;
  // If absolute() fails, the "./" prefix still keeps a name beginning with "-" from being read by
  // xdg-open as an option.
  std::filesystem::path absolute = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
  if (ec) absolute = std::filesystem::path(".") / path;
  return {"xdg-open", {absolute.native()}};
}

Result<void> spawn_detached(const ExplorerCommand& command, std::function<void(int)> on_exit) {
  std::vector<std::string> words = {command.program};
  words.insert(words.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv = exec_vector(words);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (command.quiet) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, command.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return io_error(rc);
  std::thread([pid, on_exit = std::move(on_exit)] {
    int status = 0;
    // waitpid is retried only when a signal interrupts it; any other failure falls through with
    // status still 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (on_exit) on_exit(status);
  }).detach();
  return {};
}

}  // namespace keva
