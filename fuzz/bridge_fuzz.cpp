// The bridge's reading of a call's payload: any text ends in a call or a refusal; a call's value
// is one that can be written out and read back unchanged; nothing nests beyond the limit.
#include <cstdint>
#include <string>
#include <string_view>

#include "call_payload.h"
#include "check.h"
#include "json_depth.h"
#include "shell/bridge_call.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  keva::shell::BridgeCall call = keva::shell::read_bridge_call(payload);
  if (!call.refusal.empty()) {
    FUZZ_CHECK(call.refusal.starts_with("invalid IPC call: "));
    return 0;
  }
  FUZZ_CHECK(call.id.has_value());
  FUZZ_CHECK(json_depth(call.args) < keva::kMaxPayloadDepth);
  keva::Json whole = keva::Json::object();
  whole["id"] = *call.id;
  whole["cmd"] = call.cmd;
  whole["args"] = call.args;
  keva::shell::BridgeCall again = keva::shell::read_bridge_call(keva::to_json_text(whole));
  FUZZ_CHECK(again.refusal.empty());
  FUZZ_CHECK(again.id == call.id && again.cmd == call.cmd && again.args == call.args);
  return 0;
}
