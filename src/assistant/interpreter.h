// The chat interpreter: answers one chat line locally, from the ledger, without any network call.
// It recognises four commands by fixed Chinese phrases (add a to-do, list open to-dos, record a
// case event, list or search active cases) and answers anything else with a help text. It keeps
// nothing between lines and never takes the assistant lock; each ledger step runs on a workspace
// connection of its own.
#pragma once

#include <filesystem>
#include <string>

#include "error.h"

namespace keva {

// The answer to `line`. Validation "消息不能为空" for a blank line; otherwise only the failures of
// the ledger (opening the workspace, a query, a refused task or event), unchanged. A line without
// a case, date or content is answered, not refused.
Result<std::string> interpret_assistant_message(const std::filesystem::path& root, const std::string& line);

// The search keyword of a case query: every filler word removed wherever it occurs (word by word,
// in list order), then keyword trim characters cut from both ends.
std::string case_query_keyword(const std::string& line);

}  // namespace keva
