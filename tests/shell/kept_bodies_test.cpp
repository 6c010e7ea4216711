#include "shell/kept_bodies.h"

#include <gtest/gtest.h>

#include "util/json.h"

namespace keva::shell {
namespace {

// What the page reads from the lines: one value, or the pieces of one array joined.
Json read_pieces(const std::string& text) {
  Json rows = Json::array();
  size_t lines = 0;
  Json last;
  for (size_t start = 0; start <= text.size(); ++lines) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    last = Json::parse(text.substr(start, end - start));
    if (last.is_array())
      for (const Json& row : last) rows.push_back(row);
    start = end + 1;
  }
  return lines == 1 ? last : rows;
}

TEST(KeptBodiesTest, ArraysAreCutOnlyBetweenTheirOwnElements) {
  // Commas, brackets, quotes and backslashes inside strings and nested values never cut.
  Json rows = Json::array();
  for (int i = 0; i < 300; ++i)
    rows.push_back({{"id", i},
                    {"title", "案件, [甲] {乙} \"丙\" \\ " + std::to_string(i)},
                    {"tags", Json::array({"a,b", Json::array({1, 2})})},
                    {"tail", std::string(i % 7, '\\')}});
  const std::string json = to_json_text(rows);
  const std::string cut = array_in_pieces(json, 1024);
  EXPECT_GT(std::count(cut.begin(), cut.end(), '\n'), 10);
  for (size_t start = 0, end; start < cut.size(); start = end + 1) {
    end = std::min(cut.find('\n', start), cut.size());
    EXPECT_TRUE(Json::parse(cut.substr(start, end - start)).is_array());
  }
  EXPECT_EQ(read_pieces(cut), rows);

  // A value that is not an array, or a short one, stays one line.
  for (const std::string& whole : {std::string(R"({"rows":[1,2,3],"x":",]"})"), std::string("[1,2,3]"),
                                   std::string(R"("text, with [commas]")"), std::string("[]")}) {
    EXPECT_EQ(read_pieces(array_in_pieces(whole, 2)), Json::parse(whole));
    if (whole.front() != '[') EXPECT_EQ(array_in_pieces(whole, 2), whole);
  }
}

TEST(KeptBodiesTest, PackedPiecesInflateToTheWholeText) {
  std::string large;
  while (large.size() < 3 * 1024 * 1024) large += R"({"id":"a1b2","title":"张三诉李四合同纠纷","count":)" + std::to_string(large.size()) + "},";
  for (const std::string& text : {std::string(), std::string("[]"), large})
    EXPECT_EQ(inflate_raw(deflate_raw(text), text.size()), text);
  const std::string packed = deflate_raw(large);
  EXPECT_LT(packed.size(), large.size() / 4);
  // A stream cut short, one with bytes after its end, and one that inflates beyond the limit.
  EXPECT_EQ(inflate_raw(packed.substr(0, packed.size() / 2), large.size()), std::nullopt);
  EXPECT_EQ(inflate_raw(packed + "x", large.size()), std::nullopt);
  EXPECT_EQ(inflate_raw(packed, large.size() - 1), std::nullopt);
  EXPECT_EQ(inflate_raw("not deflate", 100), std::nullopt);
}

TEST(KeptBodiesTest, ABodyIsTakenOnceAndOnlyByItsPage) {
  KeptBodies store;
  const std::string token = store.put(7, "body");
  EXPECT_EQ(token.size(), 36u);
  EXPECT_NE(store.put(7, "other"), token);
  EXPECT_EQ(store.take(token, 8), std::nullopt);  // another page: refused, the reply stays
  EXPECT_EQ(store.take(token, 7), "body");
  EXPECT_EQ(store.take(token, 7), std::nullopt);
  EXPECT_EQ(store.take("not-a-token", 7), std::nullopt);

  store.put(9, "new page");
  store.keep_only(9);  // the page of context 7 is gone
  EXPECT_EQ(store.size(), 1u);
  store.keep_only(0);
  EXPECT_EQ(store.size(), 0u);

  // Tokens the page chose: only the latest few wait.
  for (size_t i = 0; i <= KeptBodies::kMaxChosen; ++i) store.put_as("call-" + std::to_string(i), 9, "call");
  EXPECT_EQ(store.size(), KeptBodies::kMaxChosen);
  EXPECT_EQ(store.take("call-0", 9), std::nullopt);
  EXPECT_EQ(store.take("call-1", 9), "call");
}

}  // namespace
}  // namespace keva::shell
