// The reading of the assistant service's replies: any body ends in a value or in a failure that
// begins with the call's label; a value nests no deeper than the limit and can be written out and
// read back unchanged; and the text is refused exactly when it is no JSON or nests too deep.
#include <cstdint>
#include <optional>
#include <string>

#include "assistant/envelope.h"
#include "call_payload.h"
#include "check.h"
#include "json_depth.h"
#include "outside_json.h"
#include "util/text.h"
#include "util/utf8_lossy.h"

namespace {

// Whether a text is JSON, and how deep it nests, by the library's own events (built iteratively).
struct DepthCounter {
  size_t depth = 0;
  size_t deepest = 0;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(keva::Json::number_integer_t) { return true; }
  bool number_unsigned(keva::Json::number_unsigned_t) { return true; }
  bool number_float(keva::Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(keva::Json::binary_t&) { return true; }
  bool start_object(size_t) { return open(); }
  bool start_array(size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string&) { return true; }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
  bool open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const keva::Result<keva::Json> read = keva::read_moya_envelope(keva::MoyaResponse{200, body, std::nullopt}, "登录");
  if (!read.ok()) {
    const std::string code = read.error().code();
    FUZZ_CHECK(code == "internal" || code == "validation" || code == "unauthenticated");
    FUZZ_CHECK(read.error().display().starts_with("登录失败："));
  } else {
    FUZZ_CHECK(json_depth(*read) <= keva::kMaxPayloadDepth);
    std::optional<keva::OutsideJson> again = keva::read_outside_json(keva::to_json_text(*read));
    FUZZ_CHECK(again && again->value == *read);
  }

  // The text as the envelope reads it, against the library's own check.
  const std::string text = keva::trim(keva::utf8_lossy(body));
  DepthCounter counter;
  const bool is_json = keva::Json::sax_parse(text, &counter);
  FUZZ_CHECK(keva::read_outside_json(text).has_value() == (is_json && counter.deepest <= keva::kMaxPayloadDepth));
  return 0;
}
