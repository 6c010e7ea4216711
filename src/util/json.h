// The one JSON type of the program: objects keep their keys in insertion order, so every
// reply record is written in the order its fields are listed.
#pragma once

#include <nlohmann/json.hpp>

namespace keva {

using Json = nlohmann::ordered_json;

// Compact JSON text of a value, as replies travel.
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace keva
