// Shared test fixtures: a fresh temporary workspace per test and calls through the dispatcher,
// JSON in and JSON out, as the page makes them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>

#include "app_state.h"
#include "dispatch.h"
#include "setup.h"
#include "util/json.h"

namespace keva::testing {

// A temporary folder removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Arrays nested `levels` deep, as JSON text: "[[…]]".
inline std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// What a call answered: ok with the JSON text, or rejected with the JSON text of the rejection.
struct Answer {
  bool ok = false;
  std::string json;
  Json value() const { return Json::parse(json); }
  // "ok <json>" or "err <json>", for whole-reply comparisons.
  std::string text() const { return (ok ? "ok " : "err ") + json; }
};

// Sends one call through dispatch_command and waits for its answer (also from a task).
// A name that is not a command answers err with the unknown-command text.
Answer call(const Services& services, const std::string& name, const Json& args);

// A prepared workspace (folders and migrated database) in a temporary folder, with its state.
class Workspace : public ::testing::Test {
 protected:
  Workspace();
  Answer call(const std::string& name, const Json& args = Json::object()) {
    return testing::call(services_, name, args);
  }
  // The JSON result of a call that must succeed.
  Json ok(const std::string& name, const Json& args = Json::object());
  // The error object (or plain string) of a call that must fail.
  Json err(const std::string& name, const Json& args = Json::object());
  const std::filesystem::path& root() const { return dir_.path(); }

  TempDir dir_;
  AppState state_;
  Services services_;
};

}  // namespace keva::testing
