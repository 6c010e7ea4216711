// Fixtures of the assistant tests: an environment variable set for one scope, and a prepared
// workspace whose KEVA_MOYA_API points at a fresh fake service.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "fakes/moya_fake.h"
#include "test_support.h"

namespace keva::testing {

// Sets (or, with none, unsets) an environment variable and restores it when it goes.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// A workspace and a fake service that KEVA_MOYA_API names for the test's lifetime.
class AssistantWorkspace : public Workspace {
 protected:
  fakes::MoyaFake fake_;
  ScopedEnv api_{"KEVA_MOYA_API", fake_.base_url()};
  ScopedEnv code_path_{"KEVA_MOYA_CODE_PATH", std::nullopt};
  ScopedEnv register_path_{"KEVA_MOYA_REGISTER_PATH", std::nullopt};
};

}  // namespace keva::testing
