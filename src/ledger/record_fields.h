// Small conversions between the ledger's records and JSON shared by the record files.
#pragma once

#include <optional>
#include <string>

#include "util/json.h"

namespace keva {

// A read record's optional text field: null as none.
inline std::optional<std::string> opt_text_field(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}


// An optional link or id sent as the empty text counts as none.
inline std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

}  // namespace keva
