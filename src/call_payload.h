// Reading a call's JSON text as the page sends it ({id, cmd, args}). Whatever the text holds,
// reading takes time and memory in proportion to its length: objects are built member by member
// through an index (the ordered JSON type alone would compare every key with every earlier one),
// nesting stops at kMaxPayloadDepth, and a text that cannot be read still tells the call's id
// when it came before the fault, so that the call can be refused to whoever sent it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "repeated_keys.h"
#include "util/json.h"

namespace keva {

// The most levels of arrays and objects a call's text may nest, its outermost value included.
inline constexpr size_t kMaxPayloadDepth = 128;

struct ParsedPayload {
  // The value; a key given twice in one object keeps its first place and its last value. Null
  // unless `ok`.
  Json value;
  bool ok = false;
  // Each key given twice in one object, once per object; empty unless `ok`.
  RepeatedKeys repeated_keys = {};
  // Why the text cannot be read ("a text holds a lone surrogate", "it nests deeper than 128
  // levels", ...); empty when `ok`.
  std::string fault;
  // The outermost object's member "id" when it is an integer in 64 bits, read before any fault
  // (the last one when given twice).
  std::optional<int64_t> id;
};
ParsedPayload parse_payload(std::string_view text);

}  // namespace keva
