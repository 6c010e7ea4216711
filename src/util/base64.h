// Strict standard base64 (RFC 4648, "+" and "/"), as key and signature texts must be written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keva {

// The standard base64 text of `bytes`, with "=" padding.
std::string encode_base64(std::string_view bytes);

// The decoded bytes, or none when the text is not strict base64: a length that is not a multiple
// of four, a character outside the alphabet (white space and line breaks included), "=" anywhere
// but in the last two places, or a last character whose spare bits are not zero.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace keva
