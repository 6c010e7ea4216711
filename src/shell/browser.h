// Starting the web view: Debian's Chromium, driven over a private DevTools pipe (the child reads
// commands on fd 3 and writes replies and events on fd 4, NUL-delimited JSON).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "util/unique_fd.h"

namespace keva::shell {

struct BrowserOptions {
  std::string program = "chromium";        // looked up on PATH
  std::filesystem::path user_data_dir;     // the private profile (0700, never in the workspace)
  int width = 1440;                        // initial window size
  int height = 900;
  std::string window_class = "keva";       // the window's class, matched by the .desktop entry
  std::string title;                       // the empty window's title until the page has its own
  std::optional<std::string> cdp_port;     // KEVA_CDP_PORT's trimmed value, passed on unchecked
  bool no_sandbox = false;                 // only when running as root
};

// The argument vector (without the program) for `options`: the pipe, the profile, an empty app
// window, quiet start-up switches, and the port when one is given. Every value is one element.
std::vector<std::string> browser_args(const BrowserOptions& options);

// The browser's environment: this process's own, with the interface language set to Simplified
// Chinese (`LANGUAGE=zh_CN`; Chromium on Linux takes its locale from the environment and ignores
// --lang), so that dates read year-month-day with a 24-hour clock whatever the system's locale.
// Nothing else differs, and this process's own environment is left as it is.
std::vector<std::string> browser_environment();

// The running browser: its pid and our ends of the pipe.
struct BrowserProcess {
  pid_t pid = -1;
  UniqueFd to_browser;    // we write commands here (the child's fd 3)
  UniqueFd from_browser;  // we read replies and events here (the child's fd 4)
};

// Starts the browser with the argument vector (never a shell). The child dies with this process
// (PR_SET_PDEATHSIG) and its standard output and error go to /dev/null. Fails with the operating
// system's text when the program cannot be found or started.
Result<BrowserProcess> launch_browser(const BrowserOptions& options);

// Creates `dir` with its parents, each new one private (0700) whatever the umask, and makes `dir`
// itself private too.
Status make_private_dir(const std::filesystem::path& dir);

// Sets the profile's preference that keeps the browser from offering to translate the page (its
// language may differ from the desktop's); other preferences are kept. A preferences file that
// does not read (read_outside_json: not JSON, or nesting deeper than 128 levels) or is no object
// is started afresh.
Status keep_page_untranslated(const std::filesystem::path& user_data_dir);

// Takes the lock file in the profile folder for the whole run (the descriptor stays open). A
// second instance on the same profile would hand its window to the first browser, which nobody
// drives: it fails here instead.
Result<UniqueFd> lock_profile(const std::filesystem::path& user_data_dir);

}  // namespace keva::shell
