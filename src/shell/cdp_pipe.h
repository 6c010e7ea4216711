// The DevTools connection over the browser's pipe: one JSON message per NUL-terminated text.
//
// Thread rules: one reader thread reads every message; replies complete their pending callback
// there, every other message (an event) goes to the event sink, also on the reader thread. Any
// thread may send: writes are serialised by one lock. The connection lives for the whole run.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "error.h"
#include "util/json.h"
#include "util/unique_fd.h"

namespace keva::shell {

// Splits a stream into NUL-terminated messages: `feed` appends bytes and returns the complete
// messages so far, keeping the unfinished tail for the next call.
class NulFramer {
 public:
  std::vector<std::string> feed(std::string_view bytes);

 private:
  std::string pending_;
};

class CdpPipe {
 public:
  // The whole reply message: {"id", "result"} or {"id", "error"}.
  using ReplyCallback = std::function<void(const Json& reply)>;

  CdpPipe(UniqueFd to_browser, UniqueFd from_browser);
  CdpPipe(const CdpPipe&) = delete;
  CdpPipe& operator=(const CdpPipe&) = delete;
  ~CdpPipe();

  // Starts the reader. `on_event` gets every message that is not a reply; `on_closed` runs once
  // when the browser's end closes.
  void start(std::function<void(Json)> on_event, std::function<void()> on_closed);

  // Sends a command on `session` ("" for the browser itself); `done`, if given, gets the reply on
  // the reader thread (an {"error"} reply when the pipe closes first).
  void send(const std::string& method, Json params, const std::string& session = "", ReplyCallback done = {});

  // Sends and waits for the reply: its "result", or the error's message. Never call it on the
  // reader thread.
  Result<Json> call(const std::string& method, Json params = Json::object(), const std::string& session = "");

  // Sends now and gives what `call` would return once the reply is in: commands that need not
  // wait for each other travel together, and are waited for afterwards.
  std::future<Result<Json>> call_later(const std::string& method, Json params = Json::object(),
                                       const std::string& session = "");

 private:
  void read_loop();
  void fail_pending();

  UniqueFd to_browser_;
  UniqueFd from_browser_;
  std::mutex write_mutex_;
  std::mutex pending_mutex_;
  std::map<int64_t, ReplyCallback> pending_;
  int64_t next_id_ = 1;
  bool closed_ = false;
  std::function<void(Json)> on_event_;
  std::function<void()> on_closed_;
  std::thread reader_;
};

}  // namespace keva::shell
