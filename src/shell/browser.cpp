#include "shell/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "outside_json.h"
#include "util/json.h"
#include "util/private_files.h"
#include "util/process.h"

extern char** environ;

namespace keva::shell {

namespace {

// The full path of `program` on PATH (or as given when it holds a slash).
std::optional<std::string> find_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? std::optional(program) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// The empty app window's document: a data URL whose only content is the title.
std::string empty_window_url(const std::string& title) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "data:text/html;charset=utf-8,";
  if (title.empty()) return url;
  url += "%3Ctitle%3E";
  for (unsigned char c : title) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url + "%3C%2Ftitle%3E";
}

}  // namespace

std::vector<std::string> browser_args(const BrowserOptions& o) {
  std::vector<std::string> args = {
      "--remote-debugging-pipe",
      "--user-data-dir=" + o.user_data_dir.native(),
      "--app=" + empty_window_url(o.title),  // an app window (about:blank would open a tabbed one)
      "--window-size=" + std::to_string(o.width) + "," + std::to_string(o.height),
      "--class=" + o.window_class,
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--disable-features=Translate",
      "--hide-crash-restore-bubble",
      // One renderer for the blank window and the page: the page replaces the blank document in
      // the process that is already running instead of waiting for a second one to start. The
      // page is the only origin the window ever loads (every other request fails).
      "--renderer-process-limit=1",
      "--disable-site-isolation-trials",
  };
  if (o.no_sandbox) args.push_back("--no-sandbox");
  if (o.cdp_port) args.push_back("--remote-debugging-port=" + *o.cdp_port);
  return args;
}

std::vector<std::string> browser_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("LANGUAGE=")) env.emplace_back(*e);
  }
  env.emplace_back("LANGUAGE=zh_CN");
  return env;
}

Status make_private_dir(const std::filesystem::path& dir) {
  KEVA_TRY(create_private_folders(dir));
  if (chmod(dir.c_str(), kPrivateFolderMode) != 0) return io_error(errno);
  return {};
}

Status keep_page_untranslated(const std::filesystem::path& user_data_dir) {
  const std::filesystem::path file = user_data_dir / "Default" / "Preferences";
  Json prefs = Json::object();
  if (std::ifstream in(file, std::ios::binary); in) {
    const std::string text(std::istreambuf_iterator<char>(in), {});
    if (std::optional<OutsideJson> read = read_outside_json(text); read && read->value.is_object())
      prefs = std::move(read->value);
  }
  if (!prefs["translate"].is_object()) prefs["translate"] = Json::object();
  prefs["translate"]["enabled"] = false;
  KEVA_TRY(make_private_dir(file.parent_path()));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << to_json_text(prefs);
  if (!out) return AppError::io("cannot write " + file.native());
  return {};
}

Result<UniqueFd> lock_profile(const std::filesystem::path& user_data_dir) {
  UniqueFd fd(open((user_data_dir / ".keva-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return io_error(errno);
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return AppError::internal("the web view profile " + user_data_dir.native() + " is in use by another running instance");
    return io_error(errno);
  }
  return fd;
}

Result<BrowserProcess> launch_browser(const BrowserOptions& options) {
  std::optional<std::string> program = find_program(options.program);
  if (!program) return AppError::internal("cannot find the web view program `" + options.program + "` on PATH");

  int commands[2], replies[2];  // [0] read end, [1] write end
  if (pipe2(commands, O_CLOEXEC) != 0) return io_error(errno);
  UniqueFd cmd_read(commands[0]), cmd_write(commands[1]);
  if (pipe2(replies, O_CLOEXEC) != 0) return io_error(errno);
  UniqueFd reply_read(replies[0]), reply_write(replies[1]);
  UniqueFd dev_null(open("/dev/null", O_RDWR | O_CLOEXEC));

  std::vector<std::string> words = {*program};
  const std::vector<std::string> args = browser_args(options);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = exec_vector(words);
  const std::vector<std::string> env = browser_environment();
  std::vector<char*> envp = exec_vector(env);
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid < 0) return io_error(errno);
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    // Move the pipe ends above 4 first, so that dup2 onto 3 and 4 never meets itself (a
    // descriptor dup2'ed onto itself would keep its close-on-exec flag).
    int in = fcntl(cmd_read.get(), F_DUPFD, 10);
    int out = fcntl(reply_write.get(), F_DUPFD, 10);
    if (in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0) _exit(127);
    close(in);
    close(out);
    if (dev_null) {
      dup2(dev_null.get(), 1);
      dup2(dev_null.get(), 2);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  BrowserProcess process;
  process.pid = pid;
  process.to_browser = std::move(cmd_write);
  process.from_browser = std::move(reply_read);
  return process;
}

}  // namespace keva::shell
