// A stub program put first on PATH for one test: it appends each of its arguments, one per line,
// to a log and exits with a chosen status, so that tests see exactly what a helper was given.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_support.h"

namespace keva::testing {

class StubProgram {
 public:
  explicit StubProgram(const std::string& program, int exit_status = 0) : old_path_(std::getenv("PATH")) {
    std::filesystem::path script = dir_.path() / program;
    std::ofstream(script) << "#!/bin/sh\n: > \"" << log().string() << ".part\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" << log().string()
                          << ".part\"; done\n/bin/mv \"" << log().string() << ".part\" \"" << log().string()
                          << "\"\nexit " << exit_status << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  ~StubProgram() { setenv("PATH", old_path_.c_str(), 1); }
  StubProgram(const StubProgram&) = delete;
  StubProgram& operator=(const StubProgram&) = delete;

  std::filesystem::path log() const { return dir_.path() / "log"; }
  // Waits briefly for the detached child and returns what it logged ("" when it never ran).
  std::string logged() const {
    for (int i = 0; i < 500 && !std::filesystem::exists(log()); ++i) usleep(10000);
    std::ifstream in(log());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  TempDir dir_;
  std::string old_path_;
};

}  // namespace keva::testing
