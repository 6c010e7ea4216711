// The keys given twice in one object of a JSON text, as the reader of a call or of outside JSON
// finds them. Each repeated name is kept once per object, and the objects are kept as a tree of
// places (a member name or an array position under the place that holds it), each place written
// once however many keys repeat in it or below it. So the record grows with the text, never with
// the repeats times the length of their enclosing path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace keva {

struct RepeatedKeys {
  struct Place {
    size_t parent;      // the place that holds this one; kNoPlace for the whole value
    std::string token;  // the member name, or the array position in decimal; empty for the whole value
  };
  struct Key {
    size_t place;  // the object the name was given twice in
    std::string name;
  };
  static constexpr size_t kNoPlace = static_cast<size_t>(-1);

  // Every place comes after the place that holds it; the first, when there is one, is the whole value.
  std::vector<Place> places = {};
  // In the text order of each name's second occurrence.
  std::vector<Key> keys = {};

  bool empty() const { return keys.empty(); }
};

// The names given twice directly in the object reached from the whole value by `path` (member
// names and array positions), in text order.
std::vector<std::string> repeated_in(const RepeatedKeys& repeated, const std::vector<std::string_view>& path);

// The keys inside member `member` of the whole value, with that member as their whole value.
RepeatedKeys repeated_below(const RepeatedKeys& repeated, std::string_view member);

// Each key as a JSON pointer from the whole value ("/a/0/x"), in text order.
std::vector<std::string> repeated_pointers(const RepeatedKeys& repeated);

}  // namespace keva
