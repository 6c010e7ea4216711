// Reading JSON text that comes from outside the program: the assistant service's replies, the
// update manifest, the session file, the JSON texts kept with deliverables, the browser's
// preferences. Such text is read as a call of the page is (call_payload.h): in time and memory in
// proportion to its length, and nesting at most kMaxPayloadDepth levels, so that no later copy,
// dump or walk of the value can exhaust the stack however the text was made. A leading UTF-8
// byte-order mark is ignored.
#pragma once

#include <optional>
#include <string_view>

#include "repeated_keys.h"
#include "util/json.h"

namespace keva {

struct OutsideJson {
  // The value; a key given twice in one object keeps its first place and its last value.
  Json value;
  // Each key given twice in one object, once per object.
  RepeatedKeys repeated_keys = {};
};

// The one JSON value of `text` (white space around it allowed), or none when the text is anything
// else: not JSON, text after the value, invalid UTF-8, a lone surrogate, a number beyond the
// double range, or nesting deeper than kMaxPayloadDepth levels.
std::optional<OutsideJson> read_outside_json(std::string_view text);

}  // namespace keva
