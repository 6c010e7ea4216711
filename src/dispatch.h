// The command dispatcher: recognises the command names, reads the arguments by key, runs the
// command (sync: to completion on the calling thread; task: detached on the shared runtime) and
// answers through the call's reply channel.
//
// Thread rules: the desktop layer calls dispatch_command from its one event-loop thread, so sync
// commands never overlap. Task commands run on the runtime's worker threads and answer from there;
// the reply channel must accept answers from any thread.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "args.h"
#include "error.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace keva {

// The one-shot reply channel of a call: ok=true resolves the page's promise with `json_text`;
// ok=false rejects it with the JSON value in `json_text` (the error object, or a plain string).
using ReplyChannel = std::function<void(bool ok, std::string json_text)>;

// One IPC call as the desktop layer delivers it.
struct Call {
  std::string name;
  Json args = Json::object();
  bool bytes_payload = false;  // the page sent raw bytes instead of a JSON object
  ReplyChannel reply;
  // Keys given twice in one object of the arguments' text, with `args` as their whole value;
  // `args` keeps the last of each (see parse_payload).
  RepeatedKeys repeated_keys = {};
};

// What commands may take besides their arguments. Both live for the whole run; `state` is null
// until the setup hook has registered it.
struct Services {
  AppState* state = nullptr;
  AppHandle* app = nullptr;
};

// The outcome of a command body: a JSON result, an AppError, or a plain-text rejection (the
// update commands' failures).
struct Outcome {
  enum class Kind { Ok, Error, Plain };
  Kind kind = Kind::Ok;
  Json value;
  // A result already written as JSON text (lists of many records); replied as it is.
  std::optional<std::string> text;

  static Outcome ok(Json v) { return {Kind::Ok, std::move(v), std::nullopt}; }
  static Outcome ok(JsonText t) { return {Kind::Ok, Json(), std::move(t.text)}; }
  static Outcome error(const AppError& e) { return {Kind::Error, app_error_to_json(e), std::nullopt}; }
  static Outcome plain(std::string text) { return {Kind::Plain, Json(std::move(text)), std::nullopt}; }
};

template <class T>
Outcome to_outcome(Result<T> result) {
  if (!result.ok()) return Outcome::error(result.error());
  if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, JsonText>)
    return Outcome::ok(std::move(result).value());
  else
    return Outcome::ok(Json(std::move(result).value()));
}
inline Outcome to_outcome(Status status) {
  return status.ok() ? Outcome::ok(nullptr) : Outcome::error(status.error());
}

enum class Takes { State, App, Nothing };
enum class Mode { Sync, Task };

// What a command body receives: the state or handle that its row says it takes, and its args.
struct CommandContext {
  AppState* state;
  AppHandle* app;
};
using Handler = Outcome (*)(const CommandContext& ctx, const Args& args);

struct CommandRow {
  std::string_view name;
  std::vector<ArgSpec> args;
  Takes takes;
  Mode mode;
  Handler handler;
};

// Every command of the program, one row each.
std::span<const CommandRow> command_table();

// The row of `name` (8 to 19 bytes, compared exactly), or null.
const CommandRow* find_command(std::string_view name);

// Handles the call and returns true, or returns false (the call released, nothing answered) when
// the name is not a command, so that the desktop layer answers that it does not exist.
bool dispatch_command(const Services& services, Call call);

// Runs `call` by `row` (sync on this thread, task on the runtime); dispatch_command's second half.
void dispatch_row(const CommandRow& row, const Services& services, Call call);

// The desktop layer's own rejection text for a name that is not a command.
std::string unknown_command_text(std::string_view name);

}  // namespace keva
