#include "shell/cdp_pipe.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace keva::shell {

std::vector<std::string> NulFramer::feed(std::string_view bytes) {
  std::vector<std::string> messages;
  while (!bytes.empty()) {
    const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
    if (!nul) {
      pending_.append(bytes);
      break;
    }
    const size_t length = size_t(static_cast<const char*>(nul) - bytes.data());
    pending_.append(bytes.substr(0, length));
    messages.push_back(std::move(pending_));
    pending_.clear();
    bytes.remove_prefix(length + 1);
  }
  return messages;
}

CdpPipe::CdpPipe(UniqueFd to_browser, UniqueFd from_browser)
    : to_browser_(std::move(to_browser)), from_browser_(std::move(from_browser)) {}

CdpPipe::~CdpPipe() {
  // The reader blocks in read() until the browser's end closes; it must not outlive us.
  if (reader_.joinable()) reader_.detach();
}

void CdpPipe::start(std::function<void(Json)> on_event, std::function<void()> on_closed) {
  on_event_ = std::move(on_event);
  on_closed_ = std::move(on_closed);
  reader_ = std::thread([this] { read_loop(); });
}

void CdpPipe::send(const std::string& method, Json params, const std::string& session, ReplyCallback done) {
  Json message = Json::object();
  {
    std::lock_guard lock(pending_mutex_);
    if (closed_) {
      if (done) done(Json{{"error", {{"message", "the web view has closed"}}}});
      return;
    }
    int64_t id = next_id_++;
    message["id"] = id;
    if (done) pending_[id] = std::move(done);
  }
  message["method"] = method;
  message["params"] = std::move(params);
  if (!session.empty()) message["sessionId"] = session;
  std::string text = to_json_text(message);
  text.push_back('\0');

  std::lock_guard lock(write_mutex_);
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(to_browser_.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser has gone; the reader reports the close
    written += static_cast<size_t>(n);
  }
}

Result<Json> CdpPipe::call(const std::string& method, Json params, const std::string& session) {
  return call_later(method, std::move(params), session).get();
}

std::future<Result<Json>> CdpPipe::call_later(const std::string& method, Json params, const std::string& session) {
  auto promise = std::make_shared<std::promise<Result<Json>>>();
  std::future<Result<Json>> future = promise->get_future();
  send(method, std::move(params), session, [promise, method](const Json& reply) {
    if (auto error = reply.find("error"); error != reply.end())
      promise->set_value(AppError::internal(method + ": " + error->value("message", std::string("failed"))));
    else
      promise->set_value(reply.value("result", Json::object()));
  });
  return future;
}

void CdpPipe::fail_pending() {
  std::map<int64_t, ReplyCallback> pending;
  {
    std::lock_guard lock(pending_mutex_);
    closed_ = true;
    pending.swap(pending_);
  }
  for (auto& [id, done] : pending) done(Json{{"id", id}, {"error", {{"message", "the web view has closed"}}}});
}

void CdpPipe::read_loop() {
  NulFramer framer;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(from_browser_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (std::string& text : framer.feed(std::string_view(buffer, static_cast<size_t>(n)))) {
      // The browser's own messages, from the child this program started, in the shapes of its
      // protocol: the replies asked for and the events listened to are small and shallow (a call
      // of the page comes as a string, read later by the call reader with its limit). The library
      // builds the value without recursion; a nesting limit here could only drop a reply and
      // leave its caller waiting.
      Json message = Json::parse(text, nullptr, false);
      if (message.is_discarded() || !message.is_object()) continue;
      if (auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
        ReplyCallback done;
        {
          std::lock_guard lock(pending_mutex_);
          auto it = pending_.find(id->get<int64_t>());
          if (it == pending_.end()) continue;
          done = std::move(it->second);
          pending_.erase(it);
        }
        done(message);
      } else if (on_event_) {
        on_event_(std::move(message));
      }
    }
  }
  fail_pending();
  if (on_closed_) on_closed_();
}

}  // namespace keva::shell
