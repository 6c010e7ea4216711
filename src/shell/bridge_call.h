// Reading one call of the page from the bridge's binding: the payload is the JSON text
// {id, cmd, args} that the bridge script writes, read as parse_payload reads a call (linear time,
// bounded nesting). Whatever the text holds, it ends in either a call or a refusal, and a call
// that cannot be read still names the id to refuse it to whenever the payload gave one before
// the fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repeated_keys.h"
#include "util/json.h"

namespace keva::shell {

struct BridgeCall {
  // The call's id (a JSON integer in 64 bits); none when the payload names none before its first
  // fault: then nobody can be answered.
  std::optional<int64_t> id;
  std::string cmd;
  Json args = Json::object();  // the "args" value as sent; an empty object when absent
  // Keys given twice in one object of the arguments, with `args` as their whole value.
  RepeatedKeys repeated_keys;
  // Why the call cannot be read, as the plain-text refusal sent back; empty for a readable call.
  std::string refusal;
};

// Reads the payload. A readable call is an object with an integer "id" and a string "cmd".
BridgeCall read_bridge_call(std::string_view payload);

}  // namespace keva::shell
