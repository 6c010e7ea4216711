// What kind of material a file name announces: its extension, its media kind and its MIME type.
#pragma once

#include <string>
#include <string_view>

namespace keva {

// The extension of the last path component of `name`, ASCII letters lower-cased: the text after
// the last "." unless that "." is the name's first character or the text after it is not valid
// UTF-8; "" for "..", for a name without a usable "." and for a name ending in ".".
std::string file_extension(std::string_view name);

// image, pdf, document, text, mail or other, by the extension of `name`. Never fails.
std::string media_kind_of(std::string_view name);

// The MIME type by the extension of `name`; "application/octet-stream" for every extension
// without a type of its own. Never fails.
std::string media_type_of(std::string_view name);

}  // namespace keva
