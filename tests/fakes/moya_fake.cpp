/*
 * Runs an HTTP fake of a remote service on two loopback listeners, each in its own thread, sharing
 * one route table and one request record under a mutex. Every request is recorded, minus httplib's
 * connection headers. It is then answered by the reply stored for its exact method and path, or
 * with 404. A reply can be delayed, stalled, cut before its head or mid-body, or redirected from
 * the primary listener. Tests change routes through set and reset, or over HTTP at /__fake/ after
 * enable_control_routes. Destruction wakes pending waits, stops both servers and joins their
 * threads.
 */
#include "moya_fake.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "util/base64.h"
#include "util/utf8_lossy.h"

namespace keva::fakes {

namespace {

// The service's usual answers.
struct CannedRoute {
  const char* method;
  const char* path;
  const char* body;
};
// These are loaded at start and restored by each reset, replacing any routes a test set.
constexpr CannedRoute kCannedRoutes[] = {
    {"POST", "/api/iam/sms/code", R"({"code":0,"message":"ok","data":{"expiresIn":300}})"},
    {"POST", "/api/iam/register", R"({"code":0,"data":{"token":"tok-reg"}})"},
    {"POST", "/api/iam/login", R"({"code":0,"data":{"token":"tok-1"}})"},
    {"GET", "/api/iam/user/profile", R"({"code":0,"data":{"phone":"13800138000","nickname":"张律师","points":10}})"},
    {"GET", "/api/billing/balance", R"({"code":0,"data":{"points":25}})"},
    {"POST", "/api/feedback", R"({"code":0,"data":{"id":"fb-1"}})"},
};

// ASCII case-insensitive comparison, since header names ignore case.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// httplib adds the connection's addresses to the request's headers; the client sent none of them.
bool is_injected_header(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// The port of a socket address, or -1 when it is not an IP address.
int port_of(const sockaddr_storage& addr) {
  // The port is stored in network byte order, hence ntohs.
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
  if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
  return -1;
}

// Shuts the connection of this process whose ends are the two ports, so the peer sees it end
// without an answer. httplib does not hand its handlers the socket; the ports find it.
void shut_connection(int local_port, int remote_port) {
  // Walks this process's open descriptors on Linux's /proc filesystem.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // Skips the standard streams and the descriptor of the directory being read.
    if (fd <= 2 || fd == dirfd(dir)) continue;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage local{}, peer{};
    socklen_t local_len = sizeof local, peer_len = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    // shutdown rather than close, so the descriptor stays httplib's to close, while the client
    // sees its connection end. Matching uses the listener's port and the client's port from the
    // request.
    if (port_of(local) == local_port && port_of(peer) == remote_port) shutdown(fd, SHUT_RDWR);
  }
  closedir(dir);
}

}  // namespace

FakeReply json_reply(std::string body, int status) {
  FakeReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

FakeReply fake_reply_from_json(const nlohmann::json& o) {
  FakeReply r;
  // Absent fields keep FakeReply's defaults. A present field of the wrong type throws, which
  // control_route turns into a 400.
  r.status = o.value("status", r.status);
  r.content_type = o.value("contentType", r.content_type);
  if (auto it = o.find("headers"); it != o.end() && it->is_object())
    for (const auto& [name, value] : it->items()) r.headers.emplace_back(name, value.get<std::string>());
  r.body = o.value("body", std::string());
  // bodyBase64 overrides body, and a value that does not decode gives an empty body.
  if (auto it = o.find("bodyBase64"); it != o.end()) r.body = decode_base64_strict(it->get<std::string>()).value_or("");
  r.delay_ms = o.value("delayMs", 0);
  r.stall_ms = o.value("stallMs", 0);
  const std::string drop = o.value("drop", std::string());
  r.drop = drop == "beforeHead" ? FakeReply::Drop::BeforeHead
           : drop == "midBody"  ? FakeReply::Drop::MidBody
                                : FakeReply::Drop::None;
  r.redirect = o.value("redirect", std::string());
  r.redirect_status = o.value("redirectStatus", r.redirect_status);
  return r;
}

std::string RecordedRequest::header(std::string_view name) const {
  // Returns the first match, or an empty string, which cannot be told apart from an empty value;
  // has_header settles that.
  for (const auto& [key, value] : headers)
    if (same_letters(key, name)) return value;
  return "";
}

bool RecordedRequest::has_header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_letters(key, name)) return true;
  return false;
}

nlohmann::json to_json(const RecordedRequest& r) {
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [key, value] : r.headers) headers[key] = value;
  return {{"listener", r.listener},     {"method", r.method},
          {"path", r.path},             {"headers", headers},
          {"body", utf8_lossy(r.body)}, {"bodyBase64", encode_base64(r.body)}};
}

struct MoyaFake::Impl {
  // Index 0 is the primary listener and 1 the secondary, as in ports and threads.
  httplib::Server servers[2];
  std::thread threads[2];
  int ports[2] = {0, 0};

  mutable std::mutex mutex;
  std::condition_variable stop_signal;
  bool stopping = false;
  std::map<std::pair<std::string, std::string>, FakeReply> routes;
  std::vector<RecordedRequest> record;
  // Atomic because the test thread sets it while handler threads read it.
  std::atomic<bool> control{false};

  // Callers hold the mutex, except during construction before any server runs.
  void load_canned() {
    routes.clear();
    for (const CannedRoute& r : kCannedRoutes) routes[{r.method, r.path}] = json_reply(r.body);
  }

  // Waits up to `ms`; false when the fake is stopping.
  bool wait(int ms) {
    std::unique_lock lock(mutex);
    // wait_for with a predicate returns true once stopping is set, so a stop ends the wait early
    // and it reports false.
    return !stop_signal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  // The control routes of enable_control_routes.
  void control_route(const httplib::Request& req, httplib::Response& res) {
    res.status = 200;
    nlohmann::json answer = {{"ok", true}};
    if (req.method == "POST" && req.path == "/__fake/route") {
      // Parsing with exceptions off yields a discarded value on bad JSON, which fails the object
      // check.
      const nlohmann::json o = nlohmann::json::parse(req.body, nullptr, false);
      if (!o.is_object() || !o.contains("method") || !o.contains("path")) {
        res.status = 400;
        answer = {{"ok", false}, {"error", "expected {method, path, ...reply}"}};
      } else {
        try {
          FakeReply reply = fake_reply_from_json(o);
          std::lock_guard lock(mutex);
          // The lock is taken only after the reply parses, so a throwing field leaves the table
          // untouched.
          routes[{o["method"].get<std::string>(), o["path"].get<std::string>()}] = std::move(reply);
        } catch (const std::exception& e) {
          res.status = 400;
          answer = {{"ok", false}, {"error", e.what()}};
        }
      }
    } else if (req.method == "POST" && req.path == "/__fake/reset") {
      std::lock_guard lock(mutex);
      load_canned();
      record.clear();
    } else if (req.method == "POST" && req.path == "/__fake/clear") {
      std::lock_guard lock(mutex);
      record.clear();
    } else if (req.method == "GET" && req.path == "/__fake/requests") {
      std::lock_guard lock(mutex);
      answer = nlohmann::json::array();
      for (const RecordedRequest& r : record) answer.push_back(to_json(r));
    } else {
      res.status = 404;
      answer = {{"ok", false}, {"error", "no such control route"}};
    }
    res.set_content(answer.dump(), "application/json");
  }

  void serve(int listener, const httplib::Request& req, httplib::Response& res) {
    // Control requests are answered on the primary listener only and are never recorded.
    if (listener == 0 && control && req.path.starts_with("/__fake/")) return control_route(req, res);
    RecordedRequest seen{listener, req.method, req.path, {}, req.body};
    for (const auto& [key, value] : req.headers)
      if (!is_injected_header(key)) seen.headers.emplace_back(key, value);
    FakeReply reply;
    bool known = false;
    {
      std::lock_guard lock(mutex);
      record.push_back(std::move(seen));
      // Routes match method and path exactly; there are no patterns or query handling.
      if (auto it = routes.find({req.method, req.path}); it != routes.end()) {
        reply = it->second;
        known = true;
      }
    }
    if (!known) {
      res.status = 404;
      return;
    }
    // If the fake stops during the delay, the default response is left as it is.
    if (reply.delay_ms > 0 && !wait(reply.delay_ms)) return;
    if (reply.drop == FakeReply::Drop::BeforeHead) {
      // The connection is already shut, so nothing reaches the client; the status only gives
      // httplib a value.
      shut_connection(ports[listener], req.remote_port);
      res.status = 500;
      return;
    }
    // On the secondary listener a redirect is ignored and the normal reply is sent. "secondary"
    // means the same path on listener 1.
    if (!reply.redirect.empty() && listener == 0) {
      const std::string target =
          reply.redirect == "secondary" ? "http://127.0.0.1:" + std::to_string(ports[1]) + req.path : reply.redirect;
      res.set_redirect(target, reply.redirect_status);
      return;
    }
    res.status = reply.status;
    for (const auto& [key, value] : reply.headers) res.set_header(key, value);
    // Stalls and mid-body drops need the body written through a content provider; other replies
    // are set whole.
    const bool shaped = reply.stall_ms > 0 || reply.drop == FakeReply::Drop::MidBody;
    if (!shaped) {
      if (!reply.content_type.empty()) res.set_header("Content-Type", reply.content_type);
      res.body = reply.body;
      return;
    }
    // Shared so the provider, which httplib runs after serve returns, still owns the body.
    auto body = std::make_shared<std::string>(reply.body);
    res.set_content_provider(
        body->size(), reply.content_type,
        [this, body, reply](size_t offset, size_t length, httplib::DataSink& sink) {
          // The stall happens once, before the first chunk.
          if (reply.stall_ms > 0 && offset == 0 && !wait(reply.stall_ms)) return false;
          if (reply.drop == FakeReply::Drop::MidBody) {
            // With the full length declared, a 10-byte body sends 5 bytes and then aborts, so the
            // client gets a short body.
            sink.write(body->data(), body->size() / 2);
            return false;
          }
          sink.write(body->data() + offset, length);
          return true;
        });
  }

  void start(int listener, int port) {
    httplib::Server& server = servers[listener];
    auto handler = [this, listener](const httplib::Request& req, httplib::Response& res) { serve(listener, req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
    // One request per connection, so that a dropped connection never takes a later request along.
    server.set_keep_alive_max_count(1);
    if (port == 0) {
      // Port 0 lets the system pick a free port. A fixed port that fails to bind becomes -1 and
      // aborts the run.
      ports[listener] = server.bind_to_any_port("127.0.0.1");
    } else {
      ports[listener] = server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (ports[listener] <= 0) {
      std::fprintf(stderr, "moya fake: cannot listen on 127.0.0.1:%d\n", port);
      std::abort();
    }
    // listen_after_bind blocks this thread until stop is called.
    threads[listener] = std::thread([&server] { server.listen_after_bind(); });
  }
};

MoyaFake::MoyaFake(int port, int secondary_port) : impl_(std::make_unique<Impl>()) {
  // A peer that goes away while an answer is written must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  impl_->load_canned();
  impl_->start(0, port);
  impl_->start(1, secondary_port);
  // Waits for both servers, so a test can connect as soon as the constructor returns.
  for (httplib::Server& server : impl_->servers)
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

MoyaFake::~MoyaFake() {
  {
    std::lock_guard lock(impl_->mutex);
    // stopping is set under the lock before notifying, so no waiter misses the change.
    impl_->stopping = true;
  }
  impl_->stop_signal.notify_all();
  // Stopping the servers ends listen_after_bind, which lets the joins return.
  for (httplib::Server& server : impl_->servers) server.stop();
  for (std::thread& t : impl_->threads)
    if (t.joinable()) t.join();
}

int MoyaFake::port() const { return impl_->ports[0]; }
int MoyaFake::secondary_port() const { return impl_->ports[1]; }
std::string MoyaFake::base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }
std::string MoyaFake::secondary_url() const { return "http://127.0.0.1:" + std::to_string(secondary_port()); }

void MoyaFake::set(const std::string& method, const std::string& path, FakeReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{method, path}] = std::move(reply);
}

void MoyaFake::reset() {
  std::lock_guard lock(impl_->mutex);
  impl_->load_canned();
  impl_->record.clear();
}

std::vector<RecordedRequest> MoyaFake::requests() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy, so callers read it without holding the lock.
  return impl_->record;
}

std::vector<RecordedRequest> MoyaFake::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (RecordedRequest& r : requests())
    if (r.path == path) out.push_back(std::move(r));
  return out;
}

void MoyaFake::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->record.clear();
}

// This only affects later requests; requests already being served may see either value.
void MoyaFake::enable_control_routes() { impl_->control = true; }

}  // namespace keva::fakes
