#include "shell/app.h"

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <chrono>
#include <thread>

#include "setup.h"
#include "shell/bridge_call.h"
#include "shell/bridge_script.h"
#include "shell/grants.h"
#include "shell/kept_bodies.h"
#include "shell/monitor.h"
#include "shell/restart.h"
#include "shell/startup_failure.h"
#include "util/base64.h"
#include "util/ids.h"

namespace keva::shell {

namespace {

// Memory freed after work goes back to the system once the loop has been idle this long: kept
// while calls follow each other, it spares them the cost of taking it again (mapping each large
// block anew made the whole case list a third slower).
constexpr std::chrono::milliseconds kIdleBeforeReturningMemory{1000};
// A posted call inflates to at most this much text.
constexpr size_t kMaxCallText = size_t(1) << 30;
// The refusal of a posted call whose text cannot be had (the page has gone meanwhile, say).
constexpr std::string_view kCallLostText = "本地调用读取失败";
// How long a restart waits for the page to run the events sent before it: a page that does not
// answer (busy, hung) must not hold the restart.
constexpr std::chrono::milliseconds kPageDrainPatience{1000};

// The path of a URL of our origin ("/" for the origin itself), without query or fragment; none
// for any other origin.
std::optional<std::string> own_path(std::string_view url) {
  if (!url.starts_with(kAppOrigin)) return std::nullopt;
  std::string_view rest = url.substr(kAppOrigin.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string("/") : std::string(rest);
}

Json header(const char* name, std::string value) { return Json{{"name", name}, {"value", std::move(value)}}; }

// The member `key` of an object, or null; never a copy (a call's payload may be large).
const Json& member_of(const Json& object, const char* key) {
  static const Json kNone;
  if (!object.is_object()) return kNone;
  auto it = object.find(key);
  return it == object.end() ? kNone : *it;
}

}  // namespace

// Everything about the one window and its browser. Members marked (loop) are used on the main
// thread only.
struct App::WebView {
  std::string label;                     // (loop)
  BrowserProcess process;
  UniqueFd profile_lock;                 // held for the whole run
  std::unique_ptr<CdpPipe> cdp;
  std::string target_id;                 // the page target
  std::string session_id;                // our session on it
  std::string main_frame_id;             // (loop)
  WindowConfig config;                   // (loop)
  bool own_page_navigated = false;       // (loop)
  bool sized_after_load = false;         // (loop)
  std::optional<int> exit_status;        // (loop) the browser's wait status once reaped
  std::atomic<int64_t> main_context{0};  // the main frame's default context of our origin, 0 = none
  KeptBodies bodies;                     // large replies and calls until the page or the loop takes them
};

// ---- Builder ----

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(AppContext context) {
  for (const Plugin& p : plugins_) {
    if (!p.setup) continue;
    if (Status s = p.setup(context); !s.ok())
      return AppError::internal("plugin " + p.name + " failed to set up: " + s.error().display());
  }
  return std::make_unique<App>(std::move(context), std::move(plugins_), std::move(setup_), std::move(handler_));
}

// ---- App ----

App::App(AppContext context, std::vector<Plugin> plugins, SetupHook setup, CommandHandler handler)
    : context_(std::move(context)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      handler_(std::move(handler)),
      loop_(kIdleBeforeReturningMemory, [] { malloc_trim(0); }) {}

App::~App() = default;

Services App::services() { return Services{try_state<AppState>(), this}; }

std::optional<Monitor> App::primary_monitor() const { return query_primary_monitor(); }

int App::run() {
  // A browser that has gone must not kill us through a write to its pipe.
  signal(SIGPIPE, SIG_IGN);
  // Blocks up to 32 MiB come from the heaps (mapping each large reply's buffers one by one costs
  // the lists a third of their speed), and a heap gives back what is free at its top beyond 1 MiB.
  // Left to itself the allocator raises both bars after each large block, and the heaps of the
  // task threads then keep tens of megabytes that nothing uses.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 20);
  loop_.post([this] {
    if (!setup_) return;
    if (Status s = setup_(*this); !s.ok()) stop_start_up(setup_failure_text(s.error().display()));
  });
  int code = loop_.run();
  std::optional<std::filesystem::path> restart;
  {
    std::lock_guard lock(restart_mutex_);
    restart = restart_program_;
  }
  if (restart) {
    // The new process takes the same profile and port: the browser must be gone and the profile
    // free before it starts. Nothing is left to report a failure to.
    close_browser(std::chrono::seconds(10), true);
    if (view_) view_->profile_lock.reset();
    (void)start_detached(*restart, own_arguments());
    return 0;
  }
  if (view_ && view_->process.pid > 0) {
    // Let the browser end on its own (it may still be writing its profile), then report how.
    close_browser(std::chrono::seconds(2), false);
    if (view_->exit_status && (!WIFEXITED(*view_->exit_status) || WEXITSTATUS(*view_->exit_status) != 0))
      code = code == 0 ? 1 : code;
  }
  return code;
}

void App::close_browser(std::chrono::milliseconds patience, bool force) {
  if (!view_ || view_->process.pid <= 0 || view_->exit_status) return;
  WebView& v = *view_;
  v.cdp->send("Browser.close", Json::object());
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(v.process.pid, &status, WNOHANG);
    if (r == v.process.pid) {
      v.exit_status = status;
      return;
    }
    if (r < 0 && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!force) return;
  kill(v.process.pid, SIGKILL);
  int status = 0;
  while (waitpid(v.process.pid, &status, 0) < 0 && errno == EINTR) {
  }
  v.exit_status = status;
}

Result<std::filesystem::path> App::executable_path() const {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return io_error(ec);
  return exe;
}

void App::request_restart(const std::filesystem::path& program) {
  {
    std::lock_guard lock(restart_mutex_);
    if (!loop_.end_by(EventLoop::Clock::now() + kPageDrainPatience)) return;
    closing_ = true;
    restart_program_ = program;
  }
  // The events sent so far (an install's last progress, say) are on their way to the page: the
  // loop ends once the page has run them all, or when its patience runs out, whatever the loop is
  // doing then. Meanwhile it goes on serving the page's requests, which a fetched reply before them
  // may still need.
  WebView* v = live_view_.load();
  const int64_t context_id = v ? v->main_context.load() : 0;
  if (context_id == 0) {
    loop_.quit(0);
    return;
  }
  v->cdp->send("Runtime.callFunctionOn",
               {{"functionDeclaration", std::string(kDrainFunction)},
                {"executionContextId", context_id},
                {"awaitPromise", true},
                {"silent", true}},
               v->session_id, [this](const Json&) { loop_.quit(0); });
}

void* App::managed_value(std::type_index type) const {
  std::lock_guard lock(managed_mutex_);
  auto it = managed_.find(type);
  return it == managed_.end() ? nullptr : it->second.get();
}

Status App::create_window(const WindowConfig& config) {
  if (view_) return AppError::internal("a window labelled `" + config.label + "` already exists");
  KEVA_ASSIGN_OR_RETURN(std::filesystem::path data, local_data_dir());
  BrowserOptions options;
  options.user_data_dir = data / "webview";
  KEVA_TRY(make_private_dir(options.user_data_dir));
  KEVA_ASSIGN_OR_RETURN(UniqueFd profile_lock, lock_profile(options.user_data_dir));
  (void)keep_page_untranslated(options.user_data_dir);  // a nicety: the window opens without it
  options.title = config.title;
  options.width = static_cast<int>(config.inner_size.width + 0.5);
  options.height = static_cast<int>(config.inner_size.height + 0.5);
  options.no_sandbox = geteuid() == 0;
  for (const std::string& arg : config.browser_args) {
    constexpr std::string_view kPort = "--remote-debugging-port=";
    if (arg.starts_with(kPort)) options.cdp_port = arg.substr(kPort.size());
  }
  KEVA_ASSIGN_OR_RETURN(BrowserProcess process, launch_browser(options));

  view_ = std::make_unique<WebView>();
  WebView& v = *view_;
  v.label = config.label;
  v.config = config;
  v.profile_lock = std::move(profile_lock);
  v.process = std::move(process);
  v.cdp = std::make_unique<CdpPipe>(std::move(v.process.to_browser), std::move(v.process.from_browser));
  // The blank app window's page is attached to as soon as the browser has it: the first page
  // attachment is handed over here, on the reader thread, before the loop sees any event.
  auto first_page = std::make_shared<std::promise<Json>>();
  auto page_taken = std::make_shared<std::atomic<bool>>(false);
  v.cdp->start(
      [this, first_page, page_taken](Json message) {
        if (!page_taken->load() && message.value("method", "") == "Target.attachedToTarget" &&
            member_of(member_of(message, "params"), "targetInfo").value("type", "") == "page" &&
            !page_taken->exchange(true))
          first_page->set_value(member_of(message, "params"));
        loop_.post([this, m = std::move(message)] { on_event(m); });
      },
      [this, first_page, page_taken] {
        if (!page_taken->exchange(true)) first_page->set_value(Json::object());  // no page will come
        loop_.quit(0);
      });
  CdpPipe& cdp = *v.cdp;

  // Targets are discovered (a window the page opens is closed at once) and pages attached to
  // with one session per target.
  std::future<Json> attached = first_page->get_future();
  std::future<Result<Json>> discover = cdp.call_later("Target.setDiscoverTargets", {{"discover", true}});
  std::future<Result<Json>> auto_attach = cdp.call_later(
      "Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", false}, {"flatten", true}});
  KEVA_TRY(discover.get());
  KEVA_TRY(auto_attach.get());
  if (attached.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return AppError::internal("the web view opened no page");
  const Json page_attachment = attached.get();
  v.target_id = member_of(page_attachment, "targetInfo").value("targetId", "");
  v.session_id = page_attachment.value("sessionId", "");
  if (v.session_id.empty()) return AppError::internal("the web view has closed");
  const std::string& s = v.session_id;

  // The set-up commands travel together (the browser takes them in order) and are waited for
  // before the page is navigated to: its first request must find them all in place.
  std::future<Result<Json>> tree = cdp.call_later("Page.getFrameTree", Json::object(), s);
  std::vector<std::future<Result<Json>>> steps;
  steps.push_back(cdp.call_later("Page.enable", Json::object(), s));
  steps.push_back(cdp.call_later("Runtime.enable", Json::object(), s));
  steps.push_back(cdp.call_later("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}}, s));
  steps.push_back(cdp.call_later("Runtime.addBinding", {{"name", std::string(kBindingName)}}, s));
  steps.push_back(cdp.call_later("Runtime.addBinding", {{"name", std::string(kPostedCallBindingName)}}, s));
  steps.push_back(cdp.call_later("Runtime.addBinding", {{"name", std::string(kResizeBindingName)}}, s));
  steps.push_back(cdp.call_later("Page.addScriptToEvaluateOnNewDocument", {{"source", std::string(kBridgeScript)}}, s));
  // Best effort, beside the set-up and off the loop (its replies must not wait behind the page's
  // requests, which the loop answers): a window manager may refuse a size or a place; the window
  // opens all the same.
  std::thread([this] { (void)size_window(view_->config); }).detach();
  KEVA_ASSIGN_OR_RETURN(Json frames, tree.get());
  v.main_frame_id = frames["frameTree"]["frame"].value("id", "");
  for (std::future<Result<Json>>& step : steps) KEVA_TRY(step.get());
  std::string page = config.page;
  if (!page.starts_with("/")) page = "/" + page;
  // Not waited for: the navigation's reply comes only after its request, which this loop answers.
  cdp.send("Page.navigate", {{"url", std::string(kAppOrigin) + page}}, s);
  live_view_ = view_.get();
  return {};
}

Status App::size_window(const WindowConfig& config) {
  WebView& v = *view_;
  CdpPipe& cdp = *v.cdp;
  std::future<Result<Json>> window_of_target = cdp.call_later("Browser.getWindowForTarget", {{"targetId", v.target_id}});
  KEVA_ASSIGN_OR_RETURN(
      Json measured,
      cdp.call("Runtime.evaluate",
               {{"expression",
                 "({frameW: outerWidth - innerWidth, frameH: outerHeight - innerHeight, left: screen.availLeft, "
                 "top: screen.availTop, width: screen.availWidth, height: screen.availHeight})"},
                {"returnByValue", true}},
               v.session_id));
  const Json m = measured["result"].value("value", Json::object());
  auto num = [&](const char* key) { return m.contains(key) && m[key].is_number() ? m[key].get<double>() : 0.0; };
  const double width = config.inner_size.width + std::max(0.0, num("frameW"));
  const double height = config.inner_size.height + std::max(0.0, num("frameH"));
  const double left = num("left") + std::max(0.0, (num("width") - width) / 2);
  const double top = num("top") + std::max(0.0, (num("height") - height) / 2);
  KEVA_ASSIGN_OR_RETURN(Json window, window_of_target.get());
  Json bounds = {{"left", static_cast<int>(left)},
                 {"top", static_cast<int>(top)},
                 {"width", static_cast<int>(width + 0.5)},
                 {"height", static_cast<int>(height + 0.5)},
                 {"windowState", "normal"}};
  KEVA_TRY(cdp.call("Browser.setWindowBounds", {{"windowId", window["windowId"]}, {"bounds", bounds}}));
  return {};
}

void App::on_event(const Json& message) {
  if (!view_) return;
  WebView& v = *view_;
  const std::string method = message.value("method", "");
  const Json& params = member_of(message, "params");
  const std::string session = message.value("sessionId", "");

  if (method == "Target.targetCreated") {
    // A window the page tried to open (window.open, a link with a target) is closed at once.
    const Json& info = params.value("targetInfo", Json::object());
    if (info.value("openerId", "") == v.target_id && !v.target_id.empty())
      v.cdp->send("Target.closeTarget", {{"targetId", info.value("targetId", "")}});
    return;
  }
  if (method == "Target.targetDestroyed") {
    if (params.value("targetId", "") == v.target_id) loop_.quit(0);
    return;
  }
  if (session != v.session_id) return;
  if (method == "Fetch.requestPaused") {
    on_request_paused(params);
  } else if (method == "Page.frameNavigated") {
    const Json& frame = params.value("frame", Json::object());
    if (frame.value("id", "") == v.main_frame_id && own_path(frame.value("url", ""))) v.own_page_navigated = true;
  } else if (method == "Page.loadEventFired" && v.own_page_navigated && !v.sized_after_load) {
    // Bars that the browser shows once the page is in (a warning, say) take room from the page:
    // measure again so that the page gets its inner size.
    // Off the loop: its replies must not wait behind the page's requests, which the loop answers.
    v.sized_after_load = true;
    std::thread([this] { (void)size_window(view_->config); }).detach();
  } else if (method == "Runtime.executionContextCreated") {
    const Json& c = params.value("context", Json::object());
    const Json& aux = c.value("auxData", Json::object());
    if (c.value("origin", "") == kAppOrigin && aux.value("isDefault", false) &&
        aux.value("frameId", "") == v.main_frame_id) {
      v.main_context = c.value("id", int64_t{0});
      v.bodies.keep_only(v.main_context);
    }
  } else if (method == "Runtime.executionContextDestroyed") {
    if (params.value("executionContextId", int64_t{-1}) == v.main_context) {
      v.main_context = 0;
      v.bodies.keep_only(0);
    }
  } else if (method == "Runtime.executionContextsCleared") {
    v.main_context = 0;
    v.bodies.keep_only(0);
  } else if (method == "Runtime.bindingCalled") {
    on_binding_called(params);
  }
}

void App::on_request_paused(const Json& params) {
  CdpPipe& cdp = *view_->cdp;
  const std::string& session = view_->session_id;
  const std::string id = params.value("requestId", "");
  const std::string url = params.value("request", Json::object()).value("url", "");
  std::optional<std::string> path = own_path(url);
  if (!path) {
    // The page has no network of its own. A navigation away is aborted, which keeps the page in
    // place (a blocked one would replace it with an error page).
    const bool navigation = params.value("resourceType", "") == "Document";
    cdp.send("Fetch.failRequest", {{"requestId", id}, {"errorReason", navigation ? "Aborted" : "BlockedByClient"}},
             session);
    return;
  }
  std::optional<ServedFile> file;
  if (path->starts_with(kReplyPathPrefix))
    file = kept_reply(params, path->substr(kReplyPathPrefix.size()));
  else if (path->starts_with(kCallPathPrefix))
    file = keep_call(params, path->substr(kCallPathPrefix.size()));
  else
    file = serve_asset(context_.assets, *path);
  Json headers = Json::array({header("Cache-Control", "no-store")});
  if (!file) {
    headers.push_back(header("Content-Type", "text/plain; charset=utf-8"));
    cdp.send("Fetch.fulfillRequest", {{"requestId", id}, {"responseCode", 404}, {"responseHeaders", headers}},
             session);
    return;
  }
  headers.push_back(header("Content-Type", file->content_type));
  cdp.send("Fetch.fulfillRequest",
           {{"requestId", id}, {"responseCode", 200}, {"responseHeaders", headers}, {"body", encode_base64(file->body)}},
           session);
}

bool App::from_page_script(const Json& params, std::string_view method) const {
  const WebView& v = *view_;
  auto text = [](const Json& object, const char* key) -> std::string_view {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : "";
  };
  auto request = params.find("request");
  const std::string_view type = text(params, "resourceType");
  // The browser reports a script's fetch as "Fetch" or "XHR".
  return v.main_context != 0 && text(params, "frameId") == v.main_frame_id && (type == "Fetch" || type == "XHR") &&
         request != params.end() && text(*request, "method") == method;
}

std::optional<ServedFile> App::kept_reply(const Json& params, std::string_view token) {
  WebView& v = *view_;
  // Only the main frame's own page reads a reply; any other asker gets a 404 and the reply stays
  // for its page.
  if (!from_page_script(params, "GET")) return std::nullopt;
  std::optional<std::string> body = v.bodies.take(token, v.main_context);
  if (!body) return std::nullopt;
  return ServedFile{"application/octet-stream", std::move(*body)};
}

std::optional<ServedFile> App::keep_call(const Json& params, std::string_view token) {
  WebView& v = *view_;
  // The page's token is a random UUID, of the form of a record id; the call waits under it until
  // the page's call names it.
  if (!is_record_id(token) || !from_page_script(params, "POST")) return std::nullopt;
  const Json& request = *params.find("request");
  auto entries = request.find("postDataEntries");
  if (entries == request.end() || !entries->is_array()) return std::nullopt;
  std::string body;
  for (const Json& entry : *entries) {
    auto bytes = entry.find("bytes");
    std::optional<std::string> decoded =
        bytes != entry.end() && bytes->is_string() ? decode_base64_strict(bytes->get_ref<const std::string&>()) : std::nullopt;
    if (!decoded) return std::nullopt;
    body += *decoded;
  }
  v.bodies.put_as(std::string(token), v.main_context, std::move(body));
  return ServedFile{"text/plain; charset=utf-8", ""};
}

void App::keep_minimum_size(const std::string& inner_size) {
  WebView& v = *view_;
  double width = 0, height = 0;
  if (std::sscanf(inner_size.c_str(), "%lf,%lf", &width, &height) != 2) return;
  Result<Json> window = v.cdp->call("Browser.getWindowForTarget", {{"targetId", v.target_id}});
  if (!window.ok()) return;
  const Json bounds = (*window)["bounds"];
  if (bounds.value("windowState", "normal") != "normal") return;  // maximised, full screen, minimised
  std::optional<LogicalSize> grown = grow_to_minimum(
      {bounds.value("width", 0.0), bounds.value("height", 0.0)}, {width, height}, v.config.min_inner_size);
  if (!grown) return;
  v.cdp->send("Browser.setWindowBounds",
              {{"windowId", (*window)["windowId"]},
               {"bounds", {{"width", static_cast<int>(grown->width + 0.5)}, {"height", static_cast<int>(grown->height + 0.5)}}}});
}

ReplyChannel App::reply_channel(int64_t context_id, int64_t call_id) {
  CdpPipe* cdp = view_->cdp.get();
  KeptBodies* bodies = &view_->bodies;
  std::string session = view_->session_id;
  return [this, cdp, bodies, session, context_id, call_id](bool ok, std::string json_text) {
    if (closing_) return;
    // A large reply would cost far more as a protocol argument than packed as the body of a
    // request of the own origin, which the page makes once the call id and its address arrive.
    std::string_view function = kSettleFunction;
    if (json_text.size() >= kBodyMin) {
      std::string packed = deflate_raw(array_in_pieces(json_text, kReplyPiece));
      json_text = std::string(kReplyPathPrefix) + bodies->put(context_id, std::move(packed));
      function = kFetchReplyFunction;
    }
    Json args = Json::array({{{"value", call_id}}, {{"value", ok}}, {{"value", std::move(json_text)}}});
    cdp->send("Runtime.callFunctionOn",
              {{"functionDeclaration", std::string(function)},
               {"executionContextId", context_id},
               {"arguments", std::move(args)},
               {"silent", true}},
              session);
  };
}

void App::on_binding_called(const Json& params) {
  WebView& v = *view_;
  // Once a restart is under way a call has nobody to answer it, so it is not run at all.
  if (closing_) return;
  const int64_t context_id = params.value("executionContextId", int64_t{-1});
  // Only the main frame's own page may call; any other caller gets no answer at all.
  if (context_id == 0 || context_id != v.main_context) return;
  const std::string name = params.value("name", "");
  if (name == kResizeBindingName) {
    keep_minimum_size(params.value("payload", ""));
    return;
  }
  if (name == kBindingName) {
    const Json& payload = member_of(params, "payload");
    run_call(context_id, payload.is_string() ? std::string_view(payload.get_ref<const std::string&>()) : "");
    return;
  }
  if (name != kPostedCallBindingName) return;
  // "<id> <token>": the call's text was posted under the token, packed.
  const std::string payload = params.value("payload", "");
  int64_t call_id = 0;
  const size_t space = payload.find(' ');
  if (space == std::string::npos || std::sscanf(payload.c_str(), "%" SCNd64, &call_id) != 1) return;
  std::optional<std::string> packed = v.bodies.take(std::string_view(payload).substr(space + 1), context_id);
  std::optional<std::string> text = packed ? inflate_raw(*packed, kMaxCallText) : std::nullopt;
  if (!text) {
    reply_channel(context_id, call_id)(false, to_json_text(Json(std::string(kCallLostText))));
    return;
  }
  run_call(context_id, *text);
}

void App::run_call(int64_t context_id, std::string_view text) {
  BridgeCall read = read_bridge_call(text);
  // A payload that names no id has nobody to answer (the bridge script always names one first).
  if (!read.id) return;
  ReplyChannel reply = reply_channel(context_id, *read.id);
  if (!read.refusal.empty()) {
    reply(false, to_json_text(Json(read.refusal)));
    return;
  }
  std::string name = std::move(read.cmd);
  if (name.starts_with("plugin:")) {
    run_plugin_command(name, read.args, std::move(reply));
    return;
  }
  ReplyChannel unknown = reply;
  Call call{name, std::move(read.args), false, std::move(reply)};
  call.repeated_keys = std::move(read.repeated_keys);
  if (!handler_ || !handler_(services(), std::move(call))) unknown(false, to_json_text(Json(unknown_command_text(name))));
}

void App::run_plugin_command(const std::string& command, const Json& args, ReplyChannel reply) {
  // Calls reach here only from the main frame of our own origin.
  if (!is_granted(command, view_->label, true)) {
    reply(false, to_json_text(Json(command + " not allowed on window \"" + view_->label + "\"")));
    return;
  }
  std::string_view rest = std::string_view(command).substr(std::string_view("plugin:").size());
  size_t bar = rest.find('|');
  std::string_view plugin = rest.substr(0, bar), name = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
  for (const Plugin& p : plugins_)
    if (p.name == plugin && p.invoke && p.invoke(name, args, reply)) return;
  reply(false, to_json_text(Json(command + " is not available in this application")));
}

Status App::emit(const std::string& name, const Json& payload) {
  if (closing_) return AppError::internal("the application is closing");
  WebView* v = live_view_.load();
  int64_t context_id = v ? v->main_context.load() : 0;
  if (!v || context_id == 0) return AppError::internal("the main window's page is not ready");
  Json args = Json::array({{{"value", name}}, {{"value", to_json_text(payload)}}});
  v->cdp->send("Runtime.callFunctionOn",
               {{"functionDeclaration", std::string(kEmitFunction)},
                {"executionContextId", context_id},
                {"arguments", std::move(args)},
                {"silent", true}},
               v->session_id);
  return {};
}

}  // namespace keva::shell
