// The standard reason phrases of HTTP status codes, for messages about a failed request.
#pragma once

#include <string>

namespace keva {

// The code, a space and its standard reason phrase ("502 Bad Gateway"), or the code followed by
// " <unknown status code>" when it has none.
std::string http_status_text(long status);

}  // namespace keva
