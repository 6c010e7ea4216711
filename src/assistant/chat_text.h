// The text helpers of the chat interpreter: cutting command words off a line to leave its content,
// limiting the content's length, and reading a task kind or an event type from keywords. Pure
// functions on UTF-8 text; matching is by exact substring or prefix, lengths count characters.
#pragma once

#include <string>
#include <string_view>

namespace keva {

// The most characters of a title the chat writes; longer content is cut and ends with "…".
inline constexpr size_t kContentLimit = 80;

// White space, or one of "，。、；：,.;:-—".
bool is_title_trim_char(char32_t cp);
// White space, or one of "，。、；：,.;:!?！？".
bool is_keyword_trim_char(char32_t cp);

// `text` without the characters for which `drop` holds at either end.
std::string trim_chars(std::string_view text, bool (*drop)(char32_t));

// Trims; then, while the text (its leading white space removed) starts with one of the command
// prefixes ("帮我记录一条", "帮我记录", ... "新增一条", the first that matches in their order),
// removes it; then trims title characters from both ends.
std::string strip_command_prefix(std::string_view text);

// Trimmed; beyond kContentLimit characters the first kContentLimit followed by "…".
std::string truncate_content(std::string_view text);

// hearing (开庭, 庭审, 出庭), appointment (见面, 会面, 约见, 会见), deadline (期限, 截止, 到期, 上诉期)
// or todo: the first row with a keyword in the line.
std::string task_kind_from_text(std::string_view line);

// phone, wechat, hearing, meeting, material, document or other: the first row of the event
// keyword table with a keyword in the line.
std::string event_type_from_text(std::string_view line);

// The chat's own label of an event type (会面 and 微信, not the page's labels); 其他 for any
// other code.
std::string chat_event_type_label(std::string_view event_type);

}  // namespace keva
