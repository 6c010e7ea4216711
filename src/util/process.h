// Starting helper programs (the file opener, the file manager) without a shell.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "error.h"

namespace keva {

// A process to start: the program, looked up on PATH, and its arguments in order.
struct ExplorerCommand {
  std::string program;
  std::vector<std::string> args;
  // Send the child's standard output and error to /dev/null (for helpers that print replies).
  bool quiet = false;
};

// The argument or environment vector that exec and posix_spawn take: the texts of `words` in
// order, then a null pointer. `words` must outlive it and stay unchanged.
std::vector<char*> exec_vector(const std::vector<std::string>& words);

// Opens a folder (or a file) with the desktop's default program: xdg-open with the path as its
// one argument. A relative path is made absolute so that it can never read as an option.
ExplorerCommand explorer_open_command(const std::filesystem::path& path);

// Starts the process from an argument vector and returns at once; the child inherits the
// environment, the working folder and the standard streams (output and error go to /dev/null
// when the command is quiet). A reaper thread waits for it and then
// calls `on_exit` with its wait status, if given. Returns the operating system's error text when
// the process cannot be created.
Result<void> spawn_detached(const ExplorerCommand& command, std::function<void(int wait_status)> on_exit = {});

}  // namespace keva
