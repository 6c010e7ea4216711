/*
 * Parses semantic version texts into a Version and orders two of them by precedence. parse_version
 * works from the right: build metadata after the first "+" is checked and dropped, pre-release
 * identifiers after the first "-" are checked and kept, and what is left must be three numbers.
 * compare_versions uses only the numbers and the pre-release identifiers, with compare_identifiers
 * ranking each pair.
 */
#include "updater/version.h"

#include <charconv>

namespace keva {

namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A numeric part: digits without a leading zero (unless it is "0"), within 64 bits.
std::optional<uint64_t> parse_number(std::string_view s) {
  // Rejects "01" and "" but accepts "0"; only digits pass, so a sign or a space never reaches
  // from_chars.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A value past 2^64-1 makes from_chars report result_out_of_range, so that part yields none.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = s.find('.', start);
    // Every dot ends a part, so "1..2" or a trailing dot gives an empty part, which callers
    // reject.
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Dot-separated identifiers, none empty; numeric ones of a pre-release without leading zeros.
bool valid_identifiers(std::string_view s, bool pre_release) {
  for (std::string_view id : split_dots(s)) {
    if (id.empty()) return false;
    for (char c : id)
      if (!is_identifier_char(c)) return false;
    // Only pre-release numbers are held to no leading zero; build metadata may hold "007".
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

int compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    // Numeric identifiers carry no leading zeros: the longer one is the larger.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier ranks below any alphanumeric one, so "alpha.1" precedes "alpha.beta".
  if (a_num != b_num) return a_num ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_numbers(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  Version v;
  v.text = std::string(text);
  std::string_view rest = text;
  // Build metadata is cut off first, since it may itself contain a "-" that must not be taken for
  // the pre-release mark.
  if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(rest.substr(plus + 1), false)) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  // The first "-" starts the pre-release, so later dashes stay inside its identifiers:
  // "1.0.0-rc-1" has the one identifier "rc-1".
  if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return std::nullopt;
    for (std::string_view id : split_dots(pre)) v.pre_release.emplace_back(id);
    rest = rest.substr(0, dash);
  }
  std::vector<std::string_view> core = split_dots(rest);
  if (core.size() != 3) return std::nullopt;
  auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  if (int c = compare_numbers(a.major, b.major)) return c;
  if (int c = compare_numbers(a.minor, b.minor)) return c;
  if (int c = compare_numbers(a.patch, b.patch)) return c;
  // When either side has no pre-release, the release outranks the pre-release of the same numbers:
  // "1.0.0-alpha" against "1.0.0" gives -1.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() == b.pre_release.empty() ? 0 : (a.pre_release.empty() ? 1 : -1);
  for (size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i)
    if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i])) return c;
  // All shared identifiers are equal, so the shorter list comes first: "1.0.0-alpha" precedes
  // "1.0.0-alpha.1".
  return compare_numbers(a.pre_release.size(), b.pre_release.size());
}

}  // namespace keva
