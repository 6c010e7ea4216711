/*
 * Trimming works on code points: the text is decoded to UTF-32 and encoded again. Prefix and
 * keyword matching stays on the UTF-8 bytes. Keyword tables are scanned row by row, and the first
 * row with any hit decides, so row order sets the priority.
 */
#include "assistant/chat_text.h"

#include <array>
#include <utility>

#include "util/text.h"

namespace keva {

namespace {

// A longer prefix must come before its shorter form, because the first match is taken. If 帮我记录
// came first, "帮我记录一条…" would leave "一条" behind.
constexpr std::array<std::string_view, 22> kCommandPrefixes = {
    "帮我记录一条", "帮我记录", "帮我记一条", "帮我记",   "帮我添加待办", "帮我加个待办", "帮我创建待办", "明天提醒我",
    "今天提醒我",   "提醒我",   "添加待办",   "新建待办", "创建待办",     "加个待办",     "加一个待办",   "记一条待办",
    "记录一条",     "记一笔",   "记录一下",   "记录",     "新增事件",     "新增一条"};

struct KeywordRow {
  std::initializer_list<std::string_view> keywords;
  std::string_view code;
};

bool contains_any(std::string_view line, std::initializer_list<std::string_view> keywords) {
  for (std::string_view k : keywords)
    if (line.find(k) != std::string_view::npos) return true;
  return false;
}

bool is_one_of(char32_t cp, std::u32string_view set) { return set.find(cp) != std::u32string_view::npos; }

// Leading white space removed.
std::string_view trim_leading_space(std::string_view text) {
  // The byte count is rebuilt by encoding each leading space code point, so the cut lands on a
  // character boundary; a leading U+3000 adds 3 bytes.
  std::u32string cps = decode_utf8(text);
  size_t bytes = 0;
  for (char32_t cp : cps) {
    if (!is_unicode_space(cp)) break;
    std::string one;
    append_utf8(one, cp);
    bytes += one.size();
  }
  return text.substr(bytes);
}

}  // namespace

bool is_title_trim_char(char32_t cp) { return is_unicode_space(cp) || is_one_of(cp, U"，。、；：,.;:-—"); }

bool is_keyword_trim_char(char32_t cp) { return is_unicode_space(cp) || is_one_of(cp, U"，。、；：,.;:!?！？"); }

std::string trim_chars(std::string_view text, bool (*drop)(char32_t)) {
  std::u32string cps = decode_utf8(text);
  size_t begin = 0, end = cps.size();
  while (begin < end && drop(cps[begin])) ++begin;
  while (end > begin && drop(cps[end - 1])) --end;
  return encode_utf8(std::u32string_view(cps).substr(begin, end - begin));
}

std::string strip_command_prefix(std::string_view text) {
  const std::string trimmed = trim(text);
  std::string_view rest = trimmed;
  // Repeating removes stacked prefixes: "帮我记一条 记录 电话沟通" loses 帮我记一条, then the space, then 记录,
  // leaving "电话沟通".
  for (;;) {
    rest = trim_leading_space(rest);
    bool removed = false;
    for (std::string_view prefix : kCommandPrefixes) {
      if (rest.starts_with(prefix)) {
        rest.remove_prefix(prefix.size());
        removed = true;
        break;
      }
    }
    if (!removed) break;
  }
  return trim_chars(rest, &is_title_trim_char);
}

std::string truncate_content(std::string_view text) {
  std::string trimmed = trim(text);
  if (char_count(trimmed) <= kContentLimit) return trimmed;
  // The "…" comes after the first 80 characters, so the result can be 81 characters long.
  return first_chars(trimmed, kContentLimit) + "…";
}

std::string task_kind_from_text(std::string_view line) {
  static const KeywordRow kRows[] = {
      {{"开庭", "庭审", "出庭"}, "hearing"},
      {{"见面", "会面", "约见", "会见"}, "appointment"},
      {{"期限", "截止", "到期", "上诉期"}, "deadline"},
  };
  for (const KeywordRow& row : kRows)
    if (contains_any(line, row.keywords)) return std::string(row.code);
  return "todo";
}

std::string event_type_from_text(std::string_view line) {
  static const KeywordRow kRows[] = {
      {{"电话", "通话", "致电"}, "phone"},
      {{"微信", "短信", "消息"}, "wechat"},
      {{"开庭", "庭审", "出庭"}, "hearing"},
      {{"会面", "见面", "会议", "沟通", "约见"}, "meeting"},
      {{"材料", "证据", "原件"}, "material"},
      {{"文书", "合同", "起诉状", "答辩状", "判决"}, "document"},
  };
  for (const KeywordRow& row : kRows)
    if (contains_any(line, row.keywords)) return std::string(row.code);
  return "other";
}

std::string chat_event_type_label(std::string_view event_type) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"phone", "电话"}, {"wechat", "微信"}, {"hearing", "开庭"},
      {"meeting", "会面"}, {"material", "材料"}, {"document", "文书"},
  };
  for (const auto& [code, label] : kLabels)
    if (code == event_type) return std::string(label);
  return "其他";
}

}  // namespace keva
