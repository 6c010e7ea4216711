#include "outside_json.h"

#include <gtest/gtest.h>

#include "call_payload.h"
#include "test_support.h"

namespace keva {
namespace {

using testing::nested_arrays;

TEST(OutsideJson, OneValueNestedAtMostAsDeepAsACall) {
  struct Case {
    std::string text;
    std::optional<std::string> value;  // none: refused
  };
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {nested_arrays(kMaxPayloadDepth), nested_arrays(kMaxPayloadDepth)},
      {nested_arrays(kMaxPayloadDepth + 1), std::nullopt},
      {R"({"a":)" + nested_arrays(kMaxPayloadDepth) + "}", std::nullopt},
      {nested_arrays(100000), std::nullopt},
      {bom + " {\"a\":1} ", R"({"a":1})"},
      {bom, std::nullopt},
      {bom + bom + "1", std::nullopt},
      {" 1 " + bom, std::nullopt},
      {R"({"a":1} {})", std::nullopt},
      {R"("\ud800")", std::nullopt},
      {"\"\xff\"", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    std::optional<OutsideJson> read = read_outside_json(c.text);
    ASSERT_EQ(read.has_value(), c.value.has_value());
    if (read) {
      EXPECT_EQ(read->value.dump(), *c.value);
    }
  }

  // A key given twice keeps its first place and its last value, and is named.
  std::optional<OutsideJson> twice = read_outside_json(R"({"b":1,"a":{"c":1,"c":2},"b":3})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->value.dump(), R"({"b":3,"a":{"c":2}})");
  EXPECT_EQ(repeated_pointers(twice->repeated_keys), (std::vector<std::string>{"/a/c", "/b"}));
}

// What the reader keeps of the keys given twice: the places and the names, their bytes included.
size_t recorded_bytes(const RepeatedKeys& repeated) {
  size_t bytes = 0;
  for (const RepeatedKeys::Place& p : repeated.places) bytes += sizeof p + p.token.size();
  for (const RepeatedKeys::Key& k : repeated.keys) bytes += sizeof k + k.name.size();
  return bytes;
}

// Repeated keys under long keys and deep paths: what is recorded stays within the text's own
// size plus a bounded amount per repeat, where naming each repeat by its whole path would keep
// the long keys once per repeat (gigabytes for a reply of a megabyte).
TEST(OutsideJson, RepeatedKeysAreRecordedInProportionToTheText) {
  const std::string long_key(100000, 'k');
  auto times = [](size_t n, const std::string& part, const std::string& between = ",") {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += (i ? between : "") + part;
    return out;
  };
  std::string deep_open, deep_close;
  for (int i = 0; i < 100; ++i) {
    deep_open += "{\"" + std::string(1000, char('a' + i % 26)) + "\":";
    deep_close += "}";
  }
  struct Case {
    const char* shape;
    std::string text;
    size_t repeats;  // occurrences of a name after its first in one object
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"one object under a long key, one name 15,000 times",
       "{\"" + long_key + "\":{" + times(15000, R"("a":0)") + "}}", 14999, {"/" + long_key + "/a"}},
      {"many small objects under a long key",
       "{\"" + long_key + "\":[" + times(6000, R"({"a":0,"a":1})") + "]}", 6000, {}},
      {"a deep path of long keys over one object of repeats",
       deep_open + "{" + times(10000, R"("b":0)") + "}" + deep_close, 9999, {}},
      {"a long name itself given twice", "{" + times(2, "\"" + long_key + "\":0") + "}", 1, {"/" + long_key}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    std::optional<OutsideJson> read = read_outside_json(c.text);
    ASSERT_TRUE(read);
    EXPECT_LE(recorded_bytes(read->repeated_keys), c.text.size() + 128 * c.repeats);
    if (!c.named.empty()) {
      EXPECT_EQ(repeated_pointers(read->repeated_keys), c.named);
    }
  }
  // Many objects each name their own repeat; a name given three times is named once.
  std::optional<OutsideJson> each = read_outside_json(R"({"k":[{"a":0,"a":1,"a":2},{"b":0,"b":1}],"k":0})");
  ASSERT_TRUE(each);
  EXPECT_EQ(repeated_pointers(each->repeated_keys), (std::vector<std::string>{"/k/0/a", "/k/1/b", "/k"}));
}

}  // namespace
}  // namespace keva
