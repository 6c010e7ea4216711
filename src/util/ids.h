// Record identifiers: random UUID v4 texts from the operating system's random source.
#pragma once

#include <string>

namespace keva {

// 36 characters: lower-case hex in groups 8-4-4-4-12, version 4, variant 10.
std::string new_record_id();

}  // namespace keva
