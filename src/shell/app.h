// The desktop application: the builder (plugins, setup hook, command handler), the event loop on
// the main thread, the managed values, the one window with its web view, and the handle that the
// update commands take.
//
// Thread rules: `run` and everything it calls (the setup hook, sync commands, the web view's
// requests) run on the main thread, one at a time. `emit`, `config`, `package_version` and every
// reply channel may be used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "app_state.h"
#include "dispatch.h"
#include "error.h"
#include "shell/app_context.h"
#include "shell/browser.h"
#include "shell/cdp_pipe.h"
#include "shell/event_loop.h"
#include "shell/plugin.h"
#include "shell/window_size.h"

namespace keva::shell {

// The application's own origin: a secure context that never reaches DNS, answered by the layer.
inline constexpr std::string_view kAppOrigin = "http://keva.localhost";

// The one window: its label, page, title, sizes and extra browser arguments.
struct WindowConfig {
  std::string label;
  std::string page;                        // a path of the embedded page files, e.g. "index.html"
  std::string title;
  LogicalSize inner_size = kMaxInitialInnerSize;
  LogicalSize min_inner_size = kMinInnerSize;  // restored after a resize (the web view has none)
  std::vector<std::string> browser_args;   // e.g. "--remote-debugging-port=9222"
};

class App;
using SetupHook = std::function<Status(App&)>;
// The program's command handler: returns false when the name is not a command.
using CommandHandler = std::function<bool(const Services&, Call)>;

class Builder {
 public:
  Builder& plugin(Plugin plugin);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // Builds the application from the context: runs every plugin's set-up check in order; the first
  // failure is the build's error (nothing is started then).
  Result<std::unique_ptr<App>> build(AppContext context);

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  CommandHandler handler_;
};

class App final : public AppHandle {
 public:
  App(AppContext context, std::vector<Plugin> plugins, SetupHook setup, CommandHandler handler);
  ~App() override;

  // AppHandle: sends the event to the main window's page; an error when no page is ready or the
  // application is closing.
  Status emit(const std::string& name, const Json& payload) override;
  const Json& config() const override { return context_.config.value; }
  std::string package_version() const override { return context_.package.version; }
  // /proc/self/exe resolved.
  Result<std::filesystem::path> executable_path() const override;
  // Ends the loop once the page has run every event sent before (or after a second, when it does
  // not answer); no call, reply or event is run or sent meanwhile. Once the browser has gone and
  // the profile is free, `program` starts with this process's arguments and environment, and
  // `run` returns 0. Ignored when the loop is ending.
  void request_restart(const std::filesystem::path& program) override;
  bool restart_requested() const override { return closing_; }

  const AppContext& context() const { return context_; }

  // Registers `value` as the managed value of its type unless one is registered already (which
  // then stays). Returns whether the type was new.
  template <class T>
  bool manage(std::unique_ptr<T> value) {
    std::lock_guard lock(managed_mutex_);
    return managed_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }

  // The primary monitor, or none when the display names none.
  std::optional<Monitor> primary_monitor() const;

  // Starts the web view and opens the window on its page. Main thread only (the setup hook).
  // Fails with the layer's error when the browser cannot be started or set up.
  Status create_window(const WindowConfig& config);

  // Runs the event loop: calls the setup hook once the loop runs (its error stops the start:
  // stop_start_up), then serves the window until it closes. Returns the loop's exit code.
  int run();

 protected:
  // The managed value of `type` (AppHandle::try_state), or null.
  void* managed_value(std::type_index type) const override;

 private:
  struct WebView;

  Services services();
  void on_event(const Json& message);
  void on_request_paused(const Json& params);
  // Whether a paused request is a script's request of the main frame's page, made with `method`.
  bool from_page_script(const Json& params, std::string_view method) const;
  // The kept reply of `token` when the request comes from the main frame's page; it is taken.
  std::optional<ServedFile> kept_reply(const Json& params, std::string_view token);
  // Keeps a call that the main frame's page posted under `token` (an empty answer), else none.
  std::optional<ServedFile> keep_call(const Json& params, std::string_view token);
  // Reads a call's text ({id, cmd, args}) and runs it, answering in `context_id`.
  void run_call(int64_t context_id, std::string_view text);
  void on_binding_called(const Json& params);
  // Grows the window back to its minimum inner size after the page reported `inner_size`.
  void keep_minimum_size(const std::string& inner_size);
  void run_plugin_command(const std::string& command, const Json& args, ReplyChannel reply);
  ReplyChannel reply_channel(int64_t context_id, int64_t call_id);
  Status size_window(const WindowConfig& config);
  // Asks the browser to close and waits up to `patience` for it; then kills it when `force`.
  void close_browser(std::chrono::milliseconds patience, bool force);

  AppContext context_;
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  CommandHandler handler_;

  mutable std::mutex managed_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> managed_;

  EventLoop loop_;
  std::mutex restart_mutex_;
  std::optional<std::filesystem::path> restart_program_;  // set by request_restart
  std::atomic<bool> closing_{false};  // set by request_restart: no call, reply or event reaches the page

  std::unique_ptr<WebView> view_;            // set by create_window on the main thread
  std::atomic<WebView*> live_view_{nullptr};  // the same, once the page is loading: for emit
};

}  // namespace keva::shell
