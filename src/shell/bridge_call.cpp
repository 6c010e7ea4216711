/*
 * Turns one bridge payload into either a readable call or a refusal. The id is copied before any
 * check, so every refusal can still be addressed to a caller.
 */
#include "shell/bridge_call.h"

#include "call_payload.h"

namespace keva::shell {

BridgeCall read_bridge_call(std::string_view payload) {
  ParsedPayload parsed = parse_payload(payload);
  BridgeCall call;
  call.id = parsed.id;
  // A parse fault is refused first, keeping any id that was read before the fault.
  if (!parsed.ok) {
    call.refusal = "invalid IPC call: " + parsed.fault;
    return call;
  }
  Json& value = parsed.value;
  auto member = [&](const char* name) -> Json* {
    if (!value.is_object()) return nullptr;
    auto it = value.find(name);
    return it == value.end() ? nullptr : &*it;
  };
  // The id is checked after the parse succeeds, so a well-formed payload without an id still
  // produces a refusal that nobody can receive.
  if (!call.id) {
    call.refusal = "invalid IPC call: it names no id";
    return call;
  }
  Json* cmd = member("cmd");
  if (!cmd || !cmd->is_string()) {
    call.refusal = "invalid IPC call: it names no command";
    return call;
  }
  // The command string is moved out of the local parsed value instead of being copied.
  call.cmd = std::move(cmd->get_ref<std::string&>());
  if (Json* args = member("args")) call.args = std::move(*args);
  // Only repeated keys found under "args" are kept, reported relative to the args value.
  call.repeated_keys = repeated_below(parsed.repeated_keys, "args");
  return call;
}

}  // namespace keva::shell
