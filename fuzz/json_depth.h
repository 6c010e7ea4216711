// How deep a value read from text nests: a scalar 0, an empty array or object 1, and so on. The
// values it is given were read with the nesting limit, so the recursion stays shallow.
#pragma once

#include <algorithm>
#include <cstddef>

#include "util/json.h"

inline size_t json_depth(const keva::Json& value) {
  if (!value.is_structured()) return 0;
  size_t deepest = 0;
  for (const keva::Json& item : value) deepest = std::max(deepest, json_depth(item));
  return deepest + 1;
}
