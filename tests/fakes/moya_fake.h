// A stand-in for the 墨芽 assistant service on 127.0.0.1, for tests of the client and the assistant
// commands, and (as the moya-fake program) for the end-to-end tests of the assistant page.
//
// Two listeners on free ports: the primary one, which KEVA_MOYA_API points at, and a secondary one
// that redirects can send the client to. Both answer every path from one table of routes keyed by
// method and path. Out of the box the six service routes give the service's usual happy answers
// (see kCannedRoutes in moya_fake.cpp); a test replaces a route's answer with `set`, and `reset`
// brings the canned answers back. Every request (except the control routes) is recorded.
//
// Each answer can be shaped: any status, extra headers, raw body bytes (invalid UTF-8 and empty
// included), a delay before the head, a stall after the head before the body, a connection dropped
// before the head or in the middle of the body, or a redirect. A path with no route gets 404 and an
// empty body.
//
// Threads: the listeners run on threads of their own, started by the constructor; the destructor
// stops them (cutting every delay and stall short). All members may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace keva::fakes {

// The answer of one route.
struct FakeReply {
  enum class Drop {
    None,
    BeforeHead,  // the connection is shut before any byte of the answer
    MidBody,     // the head announces the whole body, half of it is sent, then the connection ends
  };
  int status = 200;
  std::string content_type = "application/json";  // empty: no Content-Type header
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // raw bytes
  int delay_ms = 0;  // waited before the head is sent
  int stall_ms = 0;  // waited after the head, before the body (needs a non-empty body)
  Drop drop = Drop::None;
  // A redirect with `redirect_status`: "secondary" sends the client to the same path on the
  // secondary listener; any other text is the Location as it is. The secondary listener ignores
  // redirects and gives the route's answer itself.
  std::string redirect;
  int redirect_status = 302;
};

// The reply of a JSON object with the keys status, contentType, headers ({name: value}), body
// (text) or bodyBase64 (bytes), delayMs, stallMs, drop ("beforeHead" | "midBody"), redirect,
// redirectStatus; absent keys keep the defaults above.
FakeReply fake_reply_from_json(const nlohmann::json& object);

// One request as it arrived.
struct RecordedRequest {
  int listener = 0;  // 0 primary, 1 secondary
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // raw bytes

  // The value of the header `name` (letter case ignored), or "" when it is absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

// {listener, method, path, headers: {name: value}, body (bytes as text, invalid UTF-8 replaced),
// bodyBase64}.
nlohmann::json to_json(const RecordedRequest& request);

class MoyaFake {
 public:
  // Starts both listeners on free ports of 127.0.0.1 (or the given ports when not 0). Aborts the
  // test program when a listener cannot be started.
  explicit MoyaFake(int port = 0, int secondary_port = 0);
  ~MoyaFake();
  MoyaFake(const MoyaFake&) = delete;
  MoyaFake& operator=(const MoyaFake&) = delete;

  int port() const;
  int secondary_port() const;
  // "http://127.0.0.1:<port>", the value for KEVA_MOYA_API.
  std::string base_url() const;
  std::string secondary_url() const;

  // Replaces the answer of `method` `path` (exact path, no query) until reset.
  void set(const std::string& method, const std::string& path, FakeReply reply);
  // Back to the canned answers; the record is cleared.
  void reset();
  // The requests so far, in order of arrival.
  std::vector<RecordedRequest> requests() const;
  // The requests so far to `path`.
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();

  // Serves the control routes on the primary listener, for driving the fake from another
  // process:
  //   POST /__fake/route     {"method", "path", ...reply keys of fake_reply_from_json} → set
  //   POST /__fake/reset     → reset
  //   GET  /__fake/requests  → JSON array of to_json(request)
  //   POST /__fake/clear     → clear_requests
  void enable_control_routes();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A happy answer: 200, application/json, the given body.
FakeReply json_reply(std::string body, int status = 200);

}  // namespace keva::fakes
