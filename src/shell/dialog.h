// The dialog plugin: the native file picker ("plugin:dialog|open"), shown with zenity.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/plugin.h"

namespace keva::shell {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without dots; "*" for every file
};

struct OpenDialogOptions {
  std::optional<std::string> title;
  bool multiple = false;
  bool directory = false;
  std::vector<DialogFilter> filters;
};

// Reads {options: {title?, multiple?, directory?, filters?}} (absent or null members take their
// defaults; unknown members are ignored). Returns the options, or a refusal text naming the member.
std::variant<OpenDialogOptions, std::string> read_open_options(const Json& args);

// zenity's arguments for the picker; each filter's extensions match without regard to case.
std::vector<std::string> zenity_open_args(const OpenDialogOptions& options);

// The picker's answer from zenity's exit status and output: null when cancelled (status 1), the
// path (single) or the list of paths (multiple) on success; otherwise a refusal text.
struct DialogAnswer {
  bool ok = false;
  Json value;
};
DialogAnswer open_dialog_answer(const OpenDialogOptions& options, int exit_status, const std::string& output);

// The plugin: "open" runs zenity on a thread of its own and answers when the user has chosen.
// "message" and "save" are not available here.
Plugin dialog_plugin();

}  // namespace keva::shell
