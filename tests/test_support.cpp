/*
 * Implements the shared fixtures: TempDir makes a unique folder and removes it with its contents,
 * call turns the callback-based dispatcher into a blocking request, and Workspace prepares folders
 * and a migrated database before each test, while ok and err record a failure when the outcome
 * differs.
 */
#include "test_support.h"

#include <cstdlib>

namespace keva::testing {

TempDir::TempDir() {
  // mkdtemp rewrites the six X characters in place, so it needs the string's writable buffer
  // rather than a copy.
  std::string pattern = (std::filesystem::temp_directory_path() / "keva-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

Answer call(const Services& services, const std::string& name, const Json& args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  // The promise is held by a shared pointer so the callback can still fill it if it runs later on
  // another thread; future.get then blocks until it does.
  Call c{name, args, false, [promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); }};
  if (!dispatch_command(services, std::move(c))) return {false, to_json_text(Json(unknown_command_text(name)))};
  return future.get();
}

Workspace::Workspace() : state_(dir_.path()) {
  services_.state = &state_;
  if (!create_workspace_folders(root()).ok() || !prepare_workspace_db(root()).ok())
    throw std::runtime_error("workspace setup failed");
}

Json Workspace::ok(const std::string& name, const Json& args) {
  Answer a = call(name, args);
  EXPECT_TRUE(a.ok) << name << " " << args.dump() << " -> " << a.json;
  return a.value();
}

Json Workspace::err(const std::string& name, const Json& args) {
  Answer a = call(name, args);
  EXPECT_FALSE(a.ok) << name << " " << args.dump() << " -> " << a.json;
  return a.value();
}

}  // namespace keva::testing
