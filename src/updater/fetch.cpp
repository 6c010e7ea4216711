/*
 * Performs one HTTPS GET with libcurl; the response goes through two callbacks that share a
 * Transfer record. on_header resets the head at each status line and records Content-Length.
 * on_body refuses non-success bodies, enforces the size cap, and either passes pieces to the sink
 * or collects them. After the transfer, http_get checks the Transfer flags before curl's result
 * code, because each of those stops also appears as a generic write error.
 */
#include "updater/fetch.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "util/http_status.h"

namespace keva {

namespace {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

constexpr long kMaxRedirects = 10;

// One transfer's state, shared with libcurl's callbacks.
struct Transfer {
  CURL* handle = nullptr;
  const PieceSink* sink = nullptr;
  ResponseHead head;
  std::string body;
  uint64_t max_body_bytes = 0;
  uint64_t received = 0;               // bytes of the success body so far
  bool stopped_for_status = false;     // a non-success body is not read on
  bool too_large = false;              // the success body went past max_body_bytes
  std::optional<AppError> sink_error;  // the sink stopped the transfer
};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_header_value(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
    v.remove_suffix(1);
  return v;
}

std::optional<uint64_t> parse_decimal(std::string_view v) {
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // A value above the uint64_t range makes from_chars fail, so the length is treated as absent.
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

// Every header line of every response (redirects and interim ones included): a status line
// starts a new head, so the last one standing is the final response's.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  // A status line begins a new response (a redirect, an interim reply or the final one), so only
  // the last response's Content-Length survives.
  if (line.starts_with("HTTP/")) {
    t->head = ResponseHead{};
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    // The header name is matched without regard to case; a value that is not plain decimal leaves
    // no length.
    if (lower_ascii(trim_header_value(line.substr(0, colon))) == "content-length")
      t->head.content_length = parse_decimal(trim_header_value(line.substr(colon + 1)));
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The status is read again for each body piece; all headers have arrived by then, and on_header
  // does not record it.
  curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &t->head.status);
  if (!t->head.success()) {
    t->stopped_for_status = true;
    // Taking fewer bytes than given makes libcurl stop with CURLE_WRITE_ERROR, which http_get
    // accepts in this case.
    return 0;
  }
  // The subtraction cannot underflow, because received never exceeds max_body_bytes. Example: with
  // a cap of 100 and 90 received, a 20-byte piece trips the limit before it reaches the sink.
  if ((t->head.content_length && *t->head.content_length > t->max_body_bytes) || n > t->max_body_bytes - t->received) {
    t->too_large = true;
    return 0;
  }
  t->received += n;
  // An empty std::function counts as no sink, so the default argument collects the body instead.
  if (t->sink && *t->sink) {
    if (Status s = (*t->sink)(t->head, std::string_view(data, n)); !s.ok()) {
      t->sink_error = std::move(s).error();
      return 0;
    }
  } else {
    t->body.append(data, n);
  }
  return n;
}

}  // namespace

Result<FetchResponse> http_get(const FetchRequest& request, const PieceSink& sink) {
  init_curl_once();
  CurlHandle handle(curl_easy_init());
  if (!handle) return update_failure(UpdaterErrorKind::Other, "cannot create the HTTP client");
  CURL* h = handle.get();
  HeaderList headers(curl_slist_append(nullptr, ("Accept: " + request.accept).c_str()));
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.handle = h;
  transfer.sink = &sink;
  transfer.max_body_bytes = request.max_body_bytes;

  // The single time-out is applied either to the whole request or, for per-wait requests, to the
  // connection and to each stall.
  const long timeout_ms = static_cast<long>(request.settings.timeout.count());
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_USERAGENT, request.settings.user_agent.c_str());
  // Only https is allowed, for the first URL and for every redirect; anything else ends with
  // CURLE_UNSUPPORTED_PROTOCOL.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.settings.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, request.settings.ca_file->c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (request.per_wait_timeout) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The transfer stops after the time-out's whole seconds below 1 byte per second: 30000 ms
    // gives 30 s, and anything under 1000 ms still gives 1 s.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, timeout_ms / 1000));
  } else {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  }
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

  CURLcode rc = curl_easy_perform(h);
  // Sink errors and the size cap are checked before curl's result code, since both end the
  // transfer with CURLE_WRITE_ERROR.
  if (transfer.sink_error) return std::move(*transfer.sink_error);
  if (transfer.too_large)
    return update_failure(UpdaterErrorKind::Other, fmt::format("{}超过 {} MiB 的上限，已停止下载", request.body_name,
                                                               request.max_body_bytes >> 20));
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &transfer.head.status);
  // A write error caused by refusing a non-success body is not a failure; the head is returned
  // instead.
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && transfer.stopped_for_status)) {
    if (rc == CURLE_UNSUPPORTED_PROTOCOL) return update_failure(UpdaterErrorKind::InsecureEndpoint);
    std::string text = error_text[0] ? error_text : curl_easy_strerror(rc);
    return update_failure(UpdaterErrorKind::Network, text);
  }
  FetchResponse response;
  response.head = transfer.head;
  if (response.head.success()) response.body = std::move(transfer.body);
  return response;
}

}  // namespace keva
