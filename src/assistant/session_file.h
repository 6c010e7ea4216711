// The assistant's login session on disk: <root>/assistant/session.json, so that the user stays
// logged in across starts. The folder is private to the user (0700 when it is made here) and the
// file is written 0600 through a temporary file and a rename, never through a symbolic link.
// The file holds the access token: nothing here ever shows or logs its content.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app_state.h"
#include "error.h"

namespace keva {

// <root>/assistant/session.json.
std::filesystem::path session_file_path(const std::filesystem::path& root);

// The file's text: a two-space-indented JSON object with token, phone, nickname, points (an
// integer or null) and updatedAt in this order, texts unescaped beyond JSON's needs, no final
// line break.
std::string session_file_text(const MoyaSession& session);

// Writes the session file: creates the folder "assistant" (and a missing root) when needed, writes
// a new file beside the old one and renames it over it, so a crash leaves the old or the new file
// whole. Io when the folder cannot be made or opened (a link in its place is refused, with a text
// that says it is a link) or the file cannot be written.
Status save_moya_session(const std::filesystem::path& root, const MoyaSession& session);

// The stored session, or none. A missing, unreadable (a folder, a link, a link in the place of the
// folder "assistant") or non-UTF-8 file is left alone. A readable file that is not exactly one
// object of the session's shape (read by read_outside_json; a member twice, a missing or mistyped
// member, fractional points, text after the object) or whose token is blank is deleted (a failed
// deletion ignored). Never fails; reports nothing.
std::optional<MoyaSession> load_moya_session(const std::filesystem::path& root);

// Removes the session file; a file that is not there is fine, and so is a link in the place of the
// folder "assistant" (never followed). Io otherwise (a folder of that name is never removed).
Status remove_moya_session_file(const std::filesystem::path& root);

}  // namespace keva
