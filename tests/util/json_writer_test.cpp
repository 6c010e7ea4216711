/*
 * Checks that the streaming JsonWriter writes byte for byte what to_json_text writes for the same
 * Json value: first single strings, then an array of nested records. begin_object, field and key
 * return the writer so calls chain, and the test closes every begin with its end before take.
 */
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace keva {
namespace {

// Every reply written by JsonWriter must be the very text the library writes for the same value.
TEST(JsonWriterTest, TextsAreWrittenAsTheLibraryWritesThem) {
  // Covers escapes, control characters, an embedded NUL kept by the explicit length, DEL,
  // four-byte characters and malformed UTF-8: cut short, lone continuation, overlong, surrogate,
  // above U+10FFFF and invalid bytes.
  const std::string texts[] = {
      "",
      "plain ascii",
      "案件 张三诉李四　合同纠纷",
      "quote \" backslash \\ slash /",
      std::string("controls \b\f\n\r\t \x01\x1f end", 22),
      std::string("nul \0 inside", 12),
      "delete \x7f stays",
      "emoji 😀 and U+10FFFF \xf4\x8f\xbf\xbf",
      "cut \xe5\x8f",               // a sequence cut short at the end
      "lone \x80 continuation",
      "overlong \xc0\xaf slash",
      "surrogate \xed\xa0\x80 half",
      "beyond \xf4\x90\x80\x80 max",
      "bad \xe5\x8fx then 好",
      "\xff\xfe",
  };
  for (const std::string& text : texts) {
    // The trace shows the library's text, so a failure names the input even when it holds raw
    // bytes.
    SCOPED_TRACE(to_json_text(Json(text)));
    JsonWriter w;
    // A fresh writer for each text, so each take holds one value.
    w.value(text);
    EXPECT_EQ(w.take(), to_json_text(Json(text)));
  }
}

TEST(JsonWriterTest, RecordsAndListsMatchTheLibrary) {
  // Empty optionals of both string and integer type must write null.
  const std::optional<std::string> none;
  JsonWriter w;
  w.begin_array();
  w.begin_object()
      .field("id", "a\"b")
      .field("count", int64_t{0})
      .field("min", std::numeric_limits<int64_t>::min())
      .field("max", std::numeric_limits<int64_t>::max())
      .field("amount", std::optional<int64_t>(-12))
      .field("noAmount", std::optional<int64_t>())
      .field("flag", true)
      .field("off", false)
      .field("note", none)
      .field("due", std::optional<std::string>("2025-01-01T00:00:00.000Z"));
  // key opens a member whose value is the array that follows; an empty array writes [].
  w.key("empty").begin_array().end_array();
  w.key("refs").begin_array();
  w.begin_object().field("id", "m1").end_object();
  w.begin_object().field("id", "m2").end_object();
  // Closing refs and then the record leaves the writer inside the top-level array, ready for the
  // empty object.
  w.end_array().end_object();
  w.begin_object().end_object();
  w.end_array();

  Json expected = Json::array();
  expected.push_back(Json{{"id", "a\"b"},
                          {"count", 0},
                          {"min", std::numeric_limits<int64_t>::min()},
                          {"max", std::numeric_limits<int64_t>::max()},
                          {"amount", -12},
                          {"noAmount", nullptr},
                          {"flag", true},
                          {"off", false},
                          {"note", nullptr},
                          {"due", "2025-01-01T00:00:00.000Z"},
                          {"empty", Json::array()},
                          {"refs", Json::array({Json{{"id", "m1"}}, Json{{"id", "m2"}}})}});
  expected.push_back(Json::object());
  EXPECT_EQ(w.take(), to_json_text(expected));
  // list_text over an empty vector never calls the element function and yields [].
  EXPECT_EQ(list_text(std::vector<int>{}, [](JsonWriter& out, int) { out.null(); }).text, "[]");
}

}  // namespace
}  // namespace keva
