// What the program's HTTP clients share: the standard reason phrases of status codes, for messages
// about a failed request, and libcurl's one-time global set-up.
#pragma once

#include <string>

namespace keva {

// Runs libcurl's global initialisation once for the process; call before creating a handle.
void init_curl_once();

// The code, a space and its standard reason phrase ("502 Bad Gateway"), or the code followed by
// " <unknown status code>" when it has none.
std::string http_status_text(long status);

}  // namespace keva
