// Record identifiers: random UUID v4 texts from the operating system's random source.
#pragma once

#include <string>
#include <string_view>

namespace keva {

// 36 characters: lower-case hex in groups 8-4-4-4-12, version 4, variant 10.
std::string new_record_id();

// Whether `text` has the form of a record id: 36 characters, lower-case hex digits in groups of
// 8-4-4-4-12 joined by "-".
bool is_record_id(std::string_view text);

}  // namespace keva
