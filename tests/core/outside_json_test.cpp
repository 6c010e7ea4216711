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
  EXPECT_EQ(twice->repeated_keys, (std::vector<std::string>{"/a/c", "/b"}));
}

}  // namespace
}  // namespace keva
