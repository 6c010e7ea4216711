/*
 * Checks read_bridge_call, which turns a payload text into a BridgeCall holding an optional id, a
 * command name, the arguments as Json, the keys given twice, and a refusal text that stays empty
 * when the call was read. One table drives well-formed calls through it and compares the dumped
 * arguments. A second table drives malformed ones and checks which id, if any, each refusal is
 * tied to. A last test builds a very wide object to show that width alone is not refused.
 */
#include "shell/bridge_call.h"

#include <gtest/gtest.h>

#include "call_payload.h"
#include "test_support.h"

namespace keva::shell {
namespace {

using testing::nested_arrays;

// Each case pairs a payload with the command and the compact dump of the arguments it should
// yield; a call with no args member dumps as an empty object.
TEST(BridgeCallTest, ReadsTheCall) {
  struct Case {
    std::string payload;
    std::string cmd;
    std::string args;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"case_get","args":{"caseId":"甲"}})", "case_get", R"({"caseId":"甲"})"},
      {R"({"cmd":"workspace_info","id":9007199254740991})", "workspace_info", "{}"},
      {R"({"id":3,"cmd":"x","args":[1,"two",null]})", "x", R"([1,"two",null])"},
      // A member given twice keeps its first place and its last value.
      {R"({"id":4,"cmd":"x","args":{"a":1,"b":2,"a":{"c":3}}})", "x", R"({"a":{"c":3},"b":2})"},
      // Numbers beyond 64 bits are read as floating point; the reader of the argument refuses them.
      {R"({"id":5,"cmd":"x","args":{"n":123456789012345678901234567890,"m":-9223372036854775809}})", "x",
       R"({"n":1.2345678901234568e+29,"m":-9.223372036854776e+18})"},
      // The call's own object counts as the first level.
      {R"({"id":6,"cmd":"x","args":)" + nested_arrays(kMaxPayloadDepth - 1) + "}", "x",
       nested_arrays(kMaxPayloadDepth - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.substr(0, 80));
    // Every accepted case must also carry an id and an empty refusal, so a reader that drops
    // either fails here even when cmd and args match.
    BridgeCall call = read_bridge_call(c.payload);
    EXPECT_EQ(call.refusal, "");
    EXPECT_TRUE(call.id.has_value());
    EXPECT_EQ(call.cmd, c.cmd);
    EXPECT_EQ(call.args.dump(), c.args);
  }
  // Keys given twice are named relative to the arguments, for the readers that refuse them.
  BridgeCall twice = read_bridge_call(R"({"id":1,"id":2,"cmd":"x","args":{"input":{"a":1,"a/b":2,"a/b":3}}})");
  // With id given twice the last value wins, so the answer goes to 2.
  EXPECT_EQ(twice.id, 2);
  // Only the key repeated inside args is listed, as a JSON Pointer relative to args with the slash
  // in a/b escaped as ~1; the repeated id outside args and the single plain a are not listed.
  EXPECT_EQ(repeated_pointers(twice.repeated_keys), std::vector<std::string>{"/input/a~1b"});
}

// Each case names the id the refusal should be answered to, or nullopt when no id readable as a
// signed 64-bit integer was reached before the fault.
TEST(BridgeCallTest, RefusesWhatCannotBeReadToTheIdItNamed) {
  struct Case {
    std::string payload;
    std::optional<int64_t> id;
    std::string refusal;
  };
  // A fault inside args still leaves id 7 known because id comes first in these payloads; the
  // depth cases put kMaxPayloadDepth arrays under the call's object, one level past the limit, and
  // a hundred thousand, which must be refused rather than read.
  const Case cases[] = {
      {R"({"id":7,"cmd":"x","args":{"q":"\ud800"}})", 7, "invalid IPC call: a text holds a lone surrogate"},
      {R"({"id":7,"cmd":"x","args":{"q":"\udc00\ud800"}})", 7, "invalid IPC call: a text holds a lone surrogate"},
      {"{\"id\":7,\"cmd\":\"x\",\"args\":{\"q\":\"\xff\"}}", 7, "invalid IPC call: a text is not valid UTF-8"},
      {"{\"id\":7,\"cmd\":\"x\",\"args\":{\"q\":\"\xed\xa0\x80\"}}", 7, "invalid IPC call: a text is not valid UTF-8"},
      {R"({"id":7,"cmd":"x","args":{"n":1e400}})", 7, "invalid IPC call: a number is out of range"},
      {R"({"id":7,"cmd":"x","args":{)", 7, "invalid IPC call: it is not valid JSON"},
      {R"({"id":7,"cmd":"x"} {})", 7, "invalid IPC call: it is not valid JSON"},
      {R"({"id":7,"cmd":"x","args":)" + nested_arrays(kMaxPayloadDepth), 7,
       "invalid IPC call: it nests deeper than 128 levels"},
      {R"({"id":7,"cmd":"x","args":)" + nested_arrays(100000) + "}", 7,
       "invalid IPC call: it nests deeper than 128 levels"},
      {R"({"id":7,"args":{}})", 7, "invalid IPC call: it names no command"},
      {R"({"id":7,"cmd":["x"]})", 7, "invalid IPC call: it names no command"},
      // Nobody to answer: no id, or none in 64 bits, or the fault comes before it.
      {R"({"cmd":"x"})", std::nullopt, "invalid IPC call: it names no id"},
      {R"({"id":"7","cmd":"x"})", std::nullopt, "invalid IPC call: it names no id"},
      {R"({"id":7.5,"cmd":"x"})", std::nullopt, "invalid IPC call: it names no id"},
      {R"({"id":18446744073709551615,"cmd":"x"})", std::nullopt, "invalid IPC call: it names no id"},
      {R"({"args":{"id":7},"cmd":"x"})", std::nullopt, "invalid IPC call: it names no id"},
      {R"([7,"x"])", std::nullopt, "invalid IPC call: it names no id"},
      {R"({"cmd":"\ud800","id":7})", std::nullopt, "invalid IPC call: a text holds a lone surrogate"},
      {"", std::nullopt, "invalid IPC call: it is not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.substr(0, 80));
    BridgeCall call = read_bridge_call(c.payload);
    // Both the id and the exact refusal text are compared, so the wording of each refusal is part
    // of what is checked.
    EXPECT_EQ(call.id, c.id);
    EXPECT_EQ(call.refusal, c.refusal);
  }
}

// Builds args with members k0 to k99999, each holding its own index; back() being 99999 shows that
// the member order of the text is kept.
TEST(BridgeCallTest, AWideObjectIsReadMemberByMember) {
  std::string payload = R"({"id":1,"cmd":"x","args":{)";
  constexpr int kMembers = 100000;
  // The comma goes before every member except the first, so the object text stays valid JSON.
  for (int i = 0; i < kMembers; ++i) payload += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  payload += "}}";
  BridgeCall call = read_bridge_call(payload);
  ASSERT_EQ(call.refusal, "");
  EXPECT_EQ(call.args.size(), size_t(kMembers));
  EXPECT_EQ(call.args.back(), kMembers - 1);
}

}  // namespace
}  // namespace keva::shell
