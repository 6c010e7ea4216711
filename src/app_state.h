// AppState: the one managed application state handed to every command that takes it, and the
// application handle that the update commands take.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "error.h"
#include "util/json.h"

namespace keva {

// The assistant login session as kept in assistant/session.json.
struct MoyaSession {
  std::string token;
  std::string phone;
  std::string nickname;
  std::optional<int64_t> points;
  std::string updated_at;
};

// One line of the assistant chat; kept in memory only, never written to disk.
struct ChatMessage {
  std::string id;
  std::string role;  // "user" or "assistant"
  std::string text;
  std::string created_at;
};

// The assistant's part of the state: the optional session and the in-memory chat history,
// oldest first.
struct AssistantState {
  std::optional<MoyaSession> session;
  std::vector<ChatMessage> history;
};

// A lock that remembers a holder that failed while holding it; later users get Internal
// "助手状态锁不可用" instead of state that may be half-changed.
template <class T>
class GuardedState {
 public:
  explicit GuardedState(T value) : value_(std::move(value)) {}

  // Runs `fn(T&)` under the lock and returns its result; a poisoned lock is an error. If `fn`
  // throws, the lock is marked poisoned and the exception goes on.
  template <class Fn>
  auto with(Fn&& fn) -> Result<decltype(fn(std::declval<T&>()))> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return AppError::internal("助手状态锁不可用");
    try {
      if constexpr (std::is_void_v<decltype(fn(value_))>) {
        fn(value_);
        return {};
      } else {
        return fn(value_);
      }
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_;
};

struct AppState {
  // The workspace root as resolved at start; never changed during the run. Read without a lock.
  std::filesystem::path root;
  GuardedState<AssistantState> assistant_state{AssistantState{}};

  explicit AppState(std::filesystem::path r, AssistantState assistant = {})
      : root(std::move(r)), assistant_state(std::move(assistant)) {}
};

// The running application as the update commands see it; the desktop layer implements it and
// tests fake it. Every member may be called from any thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Sends the event `name` with `payload` to the page.
  virtual Status emit(const std::string& name, const Json& payload) = 0;
  // The built-in configuration (identifier, version, plugins.updater ...).
  virtual const Json& config() const = 0;
  // The package version, e.g. "0.1.0".
  virtual std::string package_version() const = 0;
  // The running program's executable file, absolute, symbolic links resolved.
  virtual Result<std::filesystem::path> executable_path() const = 0;
  // Ends the run so that `program` takes this process's place: from now on no reply and no event
  // reaches the page; the browser is closed and waited for (the new process needs its profile and
  // port); then `program` starts detached with this process's arguments and environment, and this
  // process exits 0. Returns at once; a second request changes nothing.
  virtual void request_restart(const std::filesystem::path& program) = 0;
  // Whether a restart has been requested: the program is about to be replaced by its new file.
  virtual bool restart_requested() const = 0;

  // The managed value of type T registered at start, or null.
  template <class T>
  T* try_state() const {
    return static_cast<T*>(managed_value(std::type_index(typeid(T))));
  }

 protected:
  virtual void* managed_value(std::type_index type) const = 0;
};

}  // namespace keva
