/*
 * Turns the page's "open" call into a zenity file picker, and the picker's result back into a
 * reply. read_open_options checks the call's arguments into OpenDialogOptions, zenity_open_args
 * turns those into zenity's command line, and open_dialog_answer reads zenity's exit status and
 * output back into a JSON value. dialog_plugin joins the three. A bad call is refused at once on
 * the calling thread, and a good one runs the picker on a detached thread that answers through the
 * reply channel.
 */
#include "shell/dialog.h"

#include <sys/wait.h>

#include <cctype>
#include <thread>

#include "shell/zenity.h"
#include "util/text.h"

namespace keva::shell {

namespace {

// "pdf" → "*.[pP][dD][fF]"; "*" → "*".
std::string any_case_pattern(const std::string& extension) {
  // The catch-all stays bare, so a filter of "*" matches every name, not only names with a dot.
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // A pattern character goes in a bracket of its own, so it is matched as written rather than
      // read as pattern syntax: "a*" becomes "*.[aA][*]".
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

}  // namespace


std::variant<OpenDialogOptions, std::string> read_open_options(const Json& args) {
  OpenDialogOptions o;
  // Anything but an object is refused before any member is read; an absent or null `options` then
  // gives the defaults.
  if (!args.is_object()) return std::string("invalid args for command open: expected an object");
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return o;
  const Json& options = *it;
  if (!options.is_object()) return std::string("invalid args `options` for command open: expected an object");
  // Every refusal below names the member at fault, as "invalid args `options.filters` for command
  // open".
  auto refuse = [](const char* key) { return "invalid args `options." + std::string(key) + "` for command open"; };
  if (auto t = options.find("title"); t != options.end() && !t->is_null()) {
    if (!t->is_string()) return refuse("title");
    o.title = t->get<std::string>();
  }
  // Both flags share one check through a pointer to their field; a value that is not a boolean,
  // even a number, is refused.
  for (auto [key, target] : {std::pair{"multiple", &o.multiple}, std::pair{"directory", &o.directory}}) {
    auto v = options.find(key);
    if (v == options.end() || v->is_null()) continue;
    if (!v->is_boolean()) return refuse(key);
    *target = v->get<bool>();
  }
  if (auto f = options.find("filters"); f != options.end() && !f->is_null()) {
    if (!f->is_array()) return refuse("filters");
    for (const Json& filter : *f) {
      // A filter needs a string name and an array of extensions. One malformed filter or one
      // non-string extension refuses the whole call, but an empty extensions array passes here.
      if (!filter.is_object() || !filter.contains("name") || !filter["name"].is_string() ||
          !filter.contains("extensions") || !filter["extensions"].is_array())
        return refuse("filters");
      DialogFilter d{filter["name"].get<std::string>(), {}};
      for (const Json& e : filter["extensions"]) {
        if (!e.is_string()) return refuse("filters");
        d.extensions.push_back(e.get<std::string>());
      }
      o.filters.push_back(std::move(d));
    }
  }
  return o;
}

std::vector<std::string> zenity_open_args(const OpenDialogOptions& o) {
  std::vector<std::string> args = {"--file-selection"};
  if (o.title) args.push_back("--title=" + *o.title);
  if (o.multiple) {
    args.push_back("--multiple");
    // Paths come back one per line, and open_dialog_answer splits them on that.
    args.push_back("--separator=\n");
  }
  if (o.directory) args.push_back("--directory");
  for (const DialogFilter& f : o.filters) {
    std::string patterns;
    // Each extension's pattern is joined with spaces, and a filter with no extensions is left out:
    // {"Docs", ["pdf", "txt"]} gives "--file-filter=Docs | *.[pP][dD][fF] *.[tT][xX][tT]".
    for (const std::string& e : f.extensions) patterns += (patterns.empty() ? "" : " ") + any_case_pattern(e);
    if (!patterns.empty()) args.push_back("--file-filter=" + f.name + " | " + patterns);
  }
  return args;
}

DialogAnswer open_dialog_answer(const OpenDialogOptions& o, int status, const std::string& output) {
  // -1 means run_zenity could not start the picker, and `output` then carries the reason; exit
  // status 1 is a cancel and answers null.
  if (status == -1) return {false, "cannot start the file picker (zenity): " + output};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return {true, nullptr};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {false, "the file picker (zenity) failed"};
  std::string text = output;
  // Only the one trailing line break is dropped.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!is_valid_utf8(text)) return {false, "the chosen file name is not valid UTF-8 text"};
  // Empty output counts as no choice, in both modes.
  if (text.empty()) return {true, nullptr};
  if (!o.multiple) return {true, text};
  Json paths = Json::array();
  size_t start = 0;
  // Splits on every line break: "/a\n/b" gives ["/a", "/b"].
  for (;;) {
    size_t end = text.find('\n', start);
    paths.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {true, paths};
}

Plugin dialog_plugin() {
  Plugin p;
  p.name = "dialog";
  // The plugin has nothing to check when the application is built.
  p.setup = [](const AppContext&) -> Status { return {}; };
  p.invoke = [](std::string_view command, const Json& args, ReplyChannel reply) {
    // False tells the caller that this plugin has no such command.
    if (command != "open") return false;
    auto read = read_open_options(args);
    if (auto* refusal = std::get_if<std::string>(&read)) {
      reply(false, to_json_text(Json(*refusal)));
      return true;
    }
    // The picker waits for the user: never on the event loop.
    std::thread([options = std::get<OpenDialogOptions>(read), reply = std::move(reply)] {
      auto [status, output] = run_zenity(zenity_open_args(options));
      DialogAnswer answer = open_dialog_answer(options, status, output);
      reply(answer.ok, to_json_text(answer.value));
    }).detach();
    return true;
  };
  return p;
}

}  // namespace keva::shell
