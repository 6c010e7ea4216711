/*
 * Implements the readers declared in args.h. read_args walks the command's ArgSpec table in order,
 * pushing one Args value per spec, and hands Record arguments to read_record. read_record walks a
 * RecordSpec's fields, calling read_field for each value present and left_off for each one
 * missing. read_field calls read_record again for nested records, so an inner refusal comes back
 * as a detail string and is wrapped with the field key at each level. describe_json and
 * invalid_type build the refusal wording, and every failure is returned as text.
 */
#include "args.h"

#include <fmt/format.h>

#include <algorithm>

namespace keva {

// Numbers and strings are shown through dump(), so 5 gives "integer `5`" and the string a gives
// `string "a"` with its JSON quotes; arrays and objects are named only by kind, never by content.
std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

namespace {

// For example, invalid_type(true, "a string") yields "invalid type: boolean `true`, expected a
// string".
std::string invalid_type(const Json& value, const char* expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(value), expected);
}

bool is_int64(const Json& v) {
  // Unsigned values above INT64_MAX are refused so that the later get<int64_t>() cannot wrap:
  // 9223372036854775807 passes, 9223372036854775808 fails. A float such as 1.0 is not
  // number_integer and is refused too.
  return v.is_number_integer() && (!v.is_number_unsigned() || v.get<uint64_t>() <= uint64_t(INT64_MAX));
}

// Checks one present value against its field kind; returns the normalised value or a refusal.
std::optional<std::string> read_field(const FieldSpec& field, const Json& v, Json& out) {
  const bool nullable =
      field.kind == FieldKind::OptText || field.kind == FieldKind::OptInt || field.kind == FieldKind::OptRecord;
  // Null is taken here only for the three Opt kinds. For every other kind a null falls into the
  // switch and is refused by that kind's type check, except Any, which keeps it as sent.
  if (v.is_null() && nullable) {
    out = nullptr;
    return std::nullopt;
  }
  switch (field.kind) {
    case FieldKind::Text:
    case FieldKind::OptText:
      if (!v.is_string()) return invalid_type(v, "a string");
      out = v;
      return std::nullopt;
    case FieldKind::Int:
    case FieldKind::OptInt:
      if (!is_int64(v)) return invalid_type(v, "i64");
      // Stored as int64, so an in-range value held as unsigned comes out signed.
      out = v.get<int64_t>();
      return std::nullopt;
    case FieldKind::Bool:
      if (!v.is_boolean()) return invalid_type(v, "a boolean");
      out = v;
      return std::nullopt;
    case FieldKind::TextList:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      // A list is refused at its first non-string item, and the refusal describes that item, not
      // the list.
      for (const Json& item : v)
        if (!item.is_string()) return invalid_type(item, "a string");
      out = v;
      return std::nullopt;
    case FieldKind::OptRecord:
    case FieldKind::Record: {
      // The nested record is read with no repeated keys, so a nested spec's refuse_repeated_keys
      // has nothing to refuse here.
      RecordRead nested = read_record(*field.nested, v);
      if (!nested.value) return nested.refusal;
      out = std::move(*nested.value);
      return std::nullopt;
    }
    case FieldKind::Any:
      out = v;
      return std::nullopt;
  }
  // Reached only when the kind is none of the enumerators handled above.
  return "unreadable field";
}

// The value of a field that was left off, or nothing when it may not be left off.
std::optional<Json> left_off(const FieldSpec& field) {
  // A fallback takes precedence over the kind's own default, so a field with a fallback is never
  // filled with null.
  if (field.fallback) return *field.fallback;
  if (field.kind == FieldKind::OptText || field.kind == FieldKind::OptInt || field.kind == FieldKind::OptRecord ||
      field.kind == FieldKind::Any)
    return Json(nullptr);
  // A Record without a fallback is read from an empty object. It can be left off only when every
  // nested field can itself be left off; otherwise the null result makes the field required.
  if (field.kind == FieldKind::Record) return read_record(*field.nested, Json::object()).value;
  return std::nullopt;
}

}  // namespace

RecordRead read_record(const RecordSpec& spec, const Json& value, const std::vector<std::string>& repeated_keys) {
  Json out = Json::object();
  if (value.is_object()) {
    for (const FieldSpec& field : spec.fields) {
      // The repeated-key test runs per spec field, so a key given twice that is no field of the
      // spec is ignored. Keys unknown to the spec never reach the output.
      if (spec.refuse_repeated_keys &&
          std::find(repeated_keys.begin(), repeated_keys.end(), field.key) != repeated_keys.end())
        return {std::nullopt, fmt::format("duplicate field `{}`", field.key)};
      auto it = value.find(field.key);
      if (it == value.end()) {
        std::optional<Json> fallback = left_off(field);
        if (!fallback) return {std::nullopt, fmt::format("missing field `{}`", field.key)};
        out[field.key] = std::move(*fallback);
        continue;
      }
      Json field_value;
      if (auto refusal = read_field(field, *it, field_value))
        return {std::nullopt, fmt::format("{} for field `{}`", *refusal, field.key)};
      out[field.key] = std::move(field_value);
    }
    return {std::move(out), {}};
  }
  // In the array form, position i fills field i, and a short array is accepted only when each
  // missing tail field can be left off. With fields (a Text, b OptInt), ["x"] gives {a:"x",
  // b:null}, while [] is refused with the length text, as is any array longer than the field
  // count.
  if (value.is_array()) {
    const size_t n = value.size();
    const size_t total = spec.fields.size();
    auto length_refusal = [&] {
      return fmt::format("invalid length {}, expected struct {} with {} elements", n, spec.name, total);
    };
    if (n > total) return {std::nullopt, length_refusal()};
    for (size_t i = 0; i < total; ++i) {
      const FieldSpec& field = spec.fields[i];
      if (i >= n) {
        std::optional<Json> fallback = left_off(field);
        if (!fallback) return {std::nullopt, length_refusal()};
        out[field.key] = std::move(*fallback);
        continue;
      }
      Json field_value;
      if (auto refusal = read_field(field, value[i], field_value))
        return {std::nullopt, fmt::format("{} for field `{}`", *refusal, field.key)};
      out[field.key] = std::move(field_value);
    }
    return {std::move(out), {}};
  }
  // A null, string, number or boolean in place of a record gets "invalid type: ..., expected
  // struct Name".
  return {std::nullopt, invalid_type(value, fmt::format("struct {}", spec.name).c_str())};
}

ArgsRead read_args(const std::string& command, const std::vector<ArgSpec>& specs, const Json& payload,
                   bool bytes_payload, const RepeatedKeys& repeated_keys) {
  Args args;
  for (const ArgSpec& spec : specs) {
    auto refuse = [&](const std::string& detail) {
      return ArgsRead{std::nullopt, fmt::format("invalid args `{}` for command `{}`: {}", spec.key, command, detail)};
    };
    // The bytes check sits inside the loop, so a command with no specs still accepts a bytes
    // payload.
    if (bytes_payload)
      return refuse(fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                command, spec.key));
    const Json* value = nullptr;
    // A payload that is not an object is treated as having no keys, so every non-optional argument
    // is reported missing.
    if (payload.is_object()) {
      auto it = payload.find(spec.key);
      if (it != payload.end()) value = &*it;
    }
    // Only an absent OptText is pushed here; a null OptText is handled in the switch. A null for
    // any other kind skips the missing-key refusal and is refused in the switch as "invalid type:
    // null, ...".
    if (!value || (value->is_null() && spec.kind != ArgKind::OptText)) {
      if (spec.kind == ArgKind::OptText) {
        args.push(std::optional<std::string>());
        continue;
      }
      if (!value) return refuse(fmt::format("command {} missing required key {}", command, spec.key));
    }
    switch (spec.kind) {
      case ArgKind::Text:
        if (!value->is_string()) return refuse(invalid_type(*value, "a string"));
        args.push(value->get<std::string>());
        break;
      case ArgKind::OptText:
        if (value->is_null()) {
          args.push(std::optional<std::string>());
        } else if (value->is_string()) {
          args.push(std::optional<std::string>(value->get<std::string>()));
        } else {
          return refuse(invalid_type(*value, "a string"));
        }
        break;
      case ArgKind::TextList: {
        if (!value->is_array()) return refuse(invalid_type(*value, "a sequence"));
        std::vector<std::string> list;
        for (const Json& item : *value) {
          if (!item.is_string()) return refuse(invalid_type(item, "a string"));
          list.push_back(item.get<std::string>());
        }
        args.push(std::move(list));
        break;
      }
      case ArgKind::Record: {
        RecordRead r = read_record(*spec.record, *value, repeated_in(repeated_keys, {spec.key}));
        if (!r.value) return refuse(r.refusal);
        args.push(std::move(*r.value));
        break;
      }
    }
  }
  // One value per spec in spec order, so a command reads its arguments by position through
  // text(i), opt_text(i), list(i) and record(i).
  return {std::move(args), {}};
}

}  // namespace keva
