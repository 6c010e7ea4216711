// The argument reader driven by the real command table. An input is a command name, a line break
// and the argument value as JSON text; a first line that names no command still picks one.
// Whatever is sent, the reader either refuses it naming the command, or hands the command exactly
// the shape its row describes, so that the command's own adapters may read records without
// further checks.
#include <cstdint>
#include <string>
#include <string_view>

#include "call_payload.h"
#include "check.h"
#include "dispatch.h"

namespace {

using keva::FieldKind;
using keva::Json;

bool is_int64(const Json& v) {
  return v.is_number_integer() && (!v.is_number_unsigned() || v.get<uint64_t>() <= uint64_t(INT64_MAX));
}

// Whether `value` holds every field of `spec`, in field order and nothing else, each of its kind.
bool has_record_shape(const keva::RecordSpec& spec, const Json& value) {
  if (!value.is_object() || value.size() != spec.fields.size()) return false;
  size_t i = 0;
  for (const auto& [key, v] : value.items()) {
    const keva::FieldSpec& field = spec.fields[i++];
    if (key != field.key) return false;
    const bool null_ok = field.kind == FieldKind::OptText || field.kind == FieldKind::OptInt ||
                         field.kind == FieldKind::OptRecord || field.kind == FieldKind::Any ||
                         (field.fallback && field.fallback->is_null());
    if (v.is_null() && null_ok) continue;
    bool ok = false;
    switch (field.kind) {
      case FieldKind::Text:
      case FieldKind::OptText:
        ok = v.is_string();
        break;
      case FieldKind::Int:
      case FieldKind::OptInt:
        ok = is_int64(v);
        break;
      case FieldKind::Bool:
        ok = v.is_boolean();
        break;
      case FieldKind::TextList:
        ok = v.is_array();
        for (const Json& item : v) ok = ok && item.is_string();
        break;
      case FieldKind::OptRecord:
      case FieldKind::Record:
        ok = has_record_shape(*field.nested, v);
        break;
      case FieldKind::Any:
        ok = true;
        break;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = std::min(input.find('\n'), input.size());
  const std::string_view first_line = input.substr(0, line_end);
  const keva::CommandRow* row_found = keva::find_command(first_line);
  if (!row_found) {
    const auto table = keva::command_table();
    size_t pick = 0;
    for (unsigned char c : first_line) pick = pick * 31 + c;
    row_found = &table[pick % table.size()];
  }
  const keva::CommandRow& row = *row_found;
  const keva::ParsedPayload payload = keva::parse_payload(input.substr(std::min(line_end + 1, input.size())));
  if (!payload.ok) return 0;
  const std::string name(row.name);
  for (bool bytes : {false, true}) {
    keva::ArgsRead read = keva::read_args(name, row.args, payload.value, bytes, payload.repeated_keys);
    if (!read.args) {
      FUZZ_CHECK(read.refusal.find("for command `" + name + "`") != std::string::npos);
      continue;
    }
    FUZZ_CHECK(!bytes || row.args.empty());
    for (size_t i = 0; i < row.args.size(); ++i) {
      const keva::ArgSpec& spec = row.args[i];
      switch (spec.kind) {
        case keva::ArgKind::Text:
          (void)read.args->text(i);
          break;
        case keva::ArgKind::OptText:
          (void)read.args->opt_text(i);
          break;
        case keva::ArgKind::TextList:
          (void)read.args->list(i);
          break;
        case keva::ArgKind::Record:
          FUZZ_CHECK(has_record_shape(*spec.record, read.args->record(i)));
          break;
      }
    }
  }
  return 0;
}
