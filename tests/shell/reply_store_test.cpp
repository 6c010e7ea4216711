#include "shell/reply_store.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "util/json.h"

namespace keva::shell {
namespace {

// What the page gets back: the raw DEFLATE stream inflated.
std::string inflate_raw(const std::string& packed) {
  z_stream z{};
  inflateInit2(&z, -15);
  std::string out;
  char buffer[64 * 1024];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  return out;
}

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

TEST(ReplyStoreTest, ArraysAreCutOnlyBetweenTheirOwnElements) {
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

TEST(ReplyStoreTest, PackedPiecesInflateToTheWholeText) {
  std::string large;
  while (large.size() < 3 * 1024 * 1024) large += R"({"id":"a1b2","title":"张三诉李四合同纠纷","count":)" + std::to_string(large.size()) + "},";
  for (const std::string& text : {std::string(), std::string("[]"), large}) EXPECT_EQ(inflate_raw(deflate_raw(text)), text);
  EXPECT_LT(deflate_raw(large).size(), large.size() / 4);
}

TEST(ReplyStoreTest, AReplyIsTakenOnceAndOnlyByItsPage) {
  ReplyStore store;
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
}

}  // namespace
}  // namespace keva::shell
