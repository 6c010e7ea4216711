#include "repeated_keys.h"

namespace keva {

namespace {

// A key as one reference token of a JSON pointer ("~" as "~0", "/" as "~1").
std::string json_pointer_token(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> repeated_in(const RepeatedKeys& repeated, const std::vector<std::string_view>& path) {
  std::vector<std::string> names;
  for (const RepeatedKeys::Key& key : repeated.keys) {
    // Walk from the key's object up to the whole value, matching the path from its end.
    size_t place = key.place;
    size_t left = path.size();
    while (place != RepeatedKeys::kNoPlace && left > 0 && repeated.places[place].token == path[left - 1]) {
      place = repeated.places[place].parent;
      --left;
    }
    if (left == 0 && place != RepeatedKeys::kNoPlace && repeated.places[place].parent == RepeatedKeys::kNoPlace)
      names.push_back(key.name);
  }
  return names;
}

RepeatedKeys repeated_below(const RepeatedKeys& repeated, std::string_view member) {
  RepeatedKeys below;
  // Where each old place went; the member's place (given twice, both of them) becomes the whole value.
  std::vector<size_t> moved(repeated.places.size(), RepeatedKeys::kNoPlace);
  for (size_t i = 0; i < repeated.places.size(); ++i) {
    const RepeatedKeys::Place& p = repeated.places[i];
    if (p.parent == RepeatedKeys::kNoPlace) continue;
    if (repeated.places[p.parent].parent == RepeatedKeys::kNoPlace && p.token == member) {
      if (below.places.empty()) below.places.push_back({RepeatedKeys::kNoPlace, ""});
      moved[i] = 0;
    } else if (moved[p.parent] != RepeatedKeys::kNoPlace) {
      moved[i] = below.places.size();
      below.places.push_back({moved[p.parent], p.token});
    }
  }
  for (const RepeatedKeys::Key& key : repeated.keys)
    if (moved[key.place] != RepeatedKeys::kNoPlace) below.keys.push_back({moved[key.place], key.name});
  return below;
}

std::vector<std::string> repeated_pointers(const RepeatedKeys& repeated) {
  std::vector<std::string> pointers;
  for (const RepeatedKeys::Key& key : repeated.keys) {
    std::vector<std::string_view> tokens = {key.name};
    for (size_t place = key.place; repeated.places[place].parent != RepeatedKeys::kNoPlace;
         place = repeated.places[place].parent)
      tokens.push_back(repeated.places[place].token);
    std::string pointer;
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) pointer += '/' + json_pointer_token(*it);
    pointers.push_back(std::move(pointer));
  }
  return pointers;
}

}  // namespace keva
