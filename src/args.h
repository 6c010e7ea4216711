// Reading command arguments and input records from the JSON the page sends. Reading checks only
// presence and JSON type; the content is the command's to check. A failure is the plain-text
// refusal that names the key and the command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "repeated_keys.h"
#include "util/json.h"

namespace keva {

enum class FieldKind {
  Text,       // a string; null refused
  OptText,    // a string, null or absent
  Int,        // a JSON integer (signed 64-bit)
  OptInt,     // a JSON integer, null or absent
  Bool,       // true or false
  TextList,   // an array of strings
  OptRecord,  // a nested record, null or absent
  Record,     // a nested record; null refused; absent: its fallback, else the record of all defaults
  Any,        // any JSON value, kept as sent; absent: its fallback, else null
};

struct RecordSpec;

// One field of an input or filter record. `fallback` is its default: a field with a default may
// be left off (object: absent key; array: a missing tail); optional kinds default to null.
struct FieldSpec {
  const char* key;
  FieldKind kind;
  std::optional<Json> fallback = std::nullopt;
  const RecordSpec* nested = nullptr;  // for OptRecord and Record
};

// A record: its type name (for refusal texts) and its fields in field order.
struct RecordSpec {
  const char* name;
  std::vector<FieldSpec> fields;
  // Refuse the record when one of its fields was given twice in the call's text ("duplicate
  // field `{}`"); otherwise the last occurrence counts.
  bool refuse_repeated_keys = false;
};

// Reads a record from a JSON object (unknown keys ignored) or array (fields in order). On success
// the result is an object holding every field in field order, defaults filled in and absent
// optional values as null. On failure the detail of the refusal. `repeated_keys` are the keys
// that occurred more than once in the object's text (see parse_payload in call_payload.h).
struct RecordRead {
  std::optional<Json> value;
  std::string refusal;
};
RecordRead read_record(const RecordSpec& spec, const Json& value, const std::vector<std::string>& repeated_keys = {});

// Kinds of command arguments.
enum class ArgKind { Text, OptText, TextList, Record };

struct ArgSpec {
  const char* key;
  ArgKind kind;
  const RecordSpec* record = nullptr;
};

// The arguments of one call, read in the table's order.
class Args {
 public:
  using Value = std::variant<std::string, std::optional<std::string>, std::vector<std::string>, Json>;
  void push(Value v) { values_.push_back(std::move(v)); }
  const std::string& text(size_t i) const { return std::get<std::string>(values_.at(i)); }
  const std::optional<std::string>& opt_text(size_t i) const {
    return std::get<std::optional<std::string>>(values_.at(i));
  }
  const std::vector<std::string>& list(size_t i) const { return std::get<std::vector<std::string>>(values_.at(i)); }
  const Json& record(size_t i) const { return std::get<Json>(values_.at(i)); }

 private:
  std::vector<Value> values_;
};

// Reads every argument of `specs` from the call's JSON object, stopping at the first that cannot
// be read. Returns the arguments, or the refusal text naming that key and the command.
// `repeated_keys` are the keys given twice in the arguments' text, the arguments object being
// their whole value.
struct ArgsRead {
  std::optional<Args> args;
  std::string refusal;
};
ArgsRead read_args(const std::string& command, const std::vector<ArgSpec>& specs, const Json& payload,
                   bool bytes_payload, const RepeatedKeys& repeated_keys = {});

// How a JSON value is described in refusal texts ("integer `5`", "null", "map" ...).
std::string describe_json(const Json& value);

}  // namespace keva
