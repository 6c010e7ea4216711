#include "lib.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

#include "app_identity.h"
#include "app_state.h"
#include "assistant/session_file.h"
#include "dispatch.h"
#include "runtime.h"
#include "setup.h"
#include "shell/app.h"
#include "shell/app_context.h"
#include "shell/dialog.h"
#include "shell/grants.h"
#include "shell/startup_failure.h"
#include "shell/window_size.h"
#include "updater/pending_update.h"
#include "updater/pubkey.h"
#include "updater/update_loop.h"

namespace keva {

namespace {

constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<shell::AppContext> context;
  bool failed = false;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = shell::build_app_context();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

// build_app_context on a thread of its own with an 8 MiB stack, waited for.
shell::AppContext build_context_on_large_stack() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextThreadStack) != 0 ||
      pthread_create(&thread, &attr, &build_context_thread, &job) != 0)
    shell::stop_start_up("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) {
    std::fputs("the generated application context failed during its creation\n", stderr);
    std::fflush(stderr);
    std::_Exit(101);
  }
  return std::move(*job.context);
}

}  // namespace

shell::Plugin updater_plugin() {
  shell::Plugin p;
  p.name = "updater";
  p.setup = [](const shell::AppContext& ctx) { return shell::check_updater_endpoints(ctx.config.value); };
  return p;
}

std::vector<std::string> window_browser_args(const std::optional<std::string>& cdp_port) {
  if (!cdp_port) return {};
  return {"--remote-debugging-port=" + *cdp_port};
}

Status app_setup(shell::App& app) {
  // 1-3. The workspace: root, folders, database with its first-start row.
  KEVA_ASSIGN_OR_RETURN(std::filesystem::path root, resolve_workspace_root());
  KEVA_TRY(create_workspace_folders(root));
  // Held for the whole run: what is in staging from now on is this program's own.
  app.manage(std::make_unique<StagingLock>(claim_staging(root)));
  KEVA_TRY(prepare_workspace_db(root));
  // 4. The assistant's login session; a missing or unusable file means nobody is logged in.
  std::optional<MoyaSession> session = load_moya_session(root);
  // 5. The state, with that session and an empty chat history.
  app.manage(std::make_unique<AppState>(root, AssistantState{std::move(session), {}}));
  // 6. The window.
  shell::WindowConfig window;
  window.label = std::string(shell::kMainWindowLabel);
  window.page = "index.html";
  window.title = kWindowTitle;
  window.inner_size = shell::initial_inner_size(app.primary_monitor());
  window.min_inner_size = shell::kMinInnerSize;
  window.browser_args = window_browser_args(env_setting("KEVA_CDP_PORT"));
  KEVA_TRY(app.create_window(window));
  // 7. The update-key self-check line.
  std::string line = updater_start_line(check_updater_pubkey(updater_pubkey_setting(app.config())));
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  // 8. The background update check, detached: its handle is dropped.
  (void)silent_update_loop(app);
  return {};
}

void run(const RunOptions& options) {
  shell::Builder builder;
  builder.plugin(shell::dialog_plugin());
  builder.plugin(updater_plugin());
  builder.setup(&app_setup);
  builder.invoke_handler([](const Services& services, Call call) { return dispatch_command(services, std::move(call)); });
  shell::AppContext context = build_context_on_large_stack();
  if (options.adjust_config) options.adjust_config(context.config.value);
  Result<std::unique_ptr<shell::App>> app = builder.build(std::move(context));
  if (!app.ok()) shell::stop_start_up("启动岚序台账应用失败: " + app.error().debug());
  // The pending update exists before the setup hook, any command or the background check runs.
  (*app)->manage(std::make_unique<PendingUpdateSlot>());
  int code = (*app)->run();
  // Tasks and timers still queued (the hourly check) are not waited for.
  task_runtime().stop();
  std::fflush(stdout);
  std::fflush(stderr);
  // No teardown: the state, the runtime's threads and the browser's reader end with the process.
  std::_Exit(code);
}

}  // namespace keva
