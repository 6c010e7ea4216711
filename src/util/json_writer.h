// A writer of compact JSON text that appends straight to one string, for replies with many
// records. Its text is byte for byte what `to_json_text` makes of the same values: the same
// escapes, and invalid UTF-8 replaced the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"

namespace keva {

// A JSON value already written as text; a command returns it to reply without re-encoding.
struct JsonText {
  std::string text;
};

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The key of the next member; `name` is a constant ASCII name that needs no escape.
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(int64_t number);
  JsonWriter& value(bool flag);
  JsonWriter& null();
  // A value already written as compact JSON text, appended as it is.
  JsonWriter& raw(std::string_view json_text);
  // None as null, never left out.
  JsonWriter& value(const std::optional<std::string>& text);
  JsonWriter& value(const std::optional<int64_t>& number);

  // key(name) then value(v).
  template <class T>
  JsonWriter& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
};

// One record written by `write(writer, record)`.
template <class T, class Write>
JsonText record_text(const T& record, Write write) {
  JsonWriter w;
  write(w, record);
  return {w.take()};
}

// An array of records, each written by `write(writer, record)`, in order.
template <class List, class Write>
JsonText list_text(const List& records, Write write) {
  JsonWriter w;
  w.begin_array();
  for (const auto& record : records) write(w, record);
  w.end_array();
  return {w.take()};
}

}  // namespace keva
