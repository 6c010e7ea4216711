#include "outside_json.h"

#include "call_payload.h"

namespace keva {

std::optional<OutsideJson> read_outside_json(std::string_view text) {
  // The parser skips a byte-order mark at the very start by itself.
  ParsedPayload parsed = parse_payload(text);
  if (!parsed.ok) return std::nullopt;
  return OutsideJson{std::move(parsed.value), std::move(parsed.repeated_keys)};
}

}  // namespace keva
