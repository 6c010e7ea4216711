// The updater's HTTP client: GET over https only (redirects included, at most 10), TLS verified,
// the system's proxy settings, no compression, the body handed on piece by piece as it arrives.
//
// Thread rules: every call makes and drops its own handle; calls may run on any thread at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "updater/updater.h"

namespace keva {

// The final response's status and its Content-Length when that is a decimal number.
struct ResponseHead {
  long status = 0;
  std::optional<uint64_t> content_length;
  bool success() const { return status >= 200 && status < 300; }
};

struct FetchRequest {
  std::string url;
  std::string accept;  // the Accept header
  FetchSettings settings;
  // false: the time-out bounds the whole request; true: it bounds the connection and each wait
  // for data (a long download goes on as long as bytes keep coming).
  bool per_wait_timeout = false;
  // The longest success body read, and what it is called in the failure past it
  // ("{body_name}超过 {n} MiB 的上限，已停止下载").
  uint64_t max_body_bytes = 0;
  std::string_view body_name = {};
};

struct FetchResponse {
  ResponseHead head;
  std::string body;  // the whole body of a success, unless a sink took the pieces
};

// Gets every piece of a success body, in order; an error stops the transfer and is returned.
using PieceSink = std::function<Status(const ResponseHead& head, std::string_view piece)>;

// GETs the request's URL. A non-success status is no failure: its head is returned and its body
// neither read on nor kept. Failures: the connection, TLS, a time-out or a broken body give the
// Network message with the client's text; a redirect to an address that is not https gives the
// InsecureEndpoint message; a success body announced or received beyond `max_body_bytes` stops the
// transfer at once with "更新失败：{body_name}超过 {n} MiB 的上限，已停止下载", before the piece that
// would pass it reaches the sink; a sink's error is returned as it is.
Result<FetchResponse> http_get(const FetchRequest& request, const PieceSink& sink = {});

}  // namespace keva
