/*
 * Tests how call arguments are read against declared specs. read_record turns a JSON object or
 * array into a normalised record following a RecordSpec. read_args reads a command's named keys
 * through ArgSpecs and prefixes any refusal with the key and the command. parse_payload reports
 * keys given twice as JSON pointers. Results are compared as exact dumped JSON or exact refusal
 * text, so field order and wording both matter.
 */
#include <gtest/gtest.h>

#include "args.h"
#include "call_payload.h"

namespace keva {
namespace {

// Reached through the OptRecord field extra of kSample. When its when member is missing, the
// refusal ends with the outer field name.
const RecordSpec kNested{"NestedInput", {{"title", FieldKind::Text}, {"when", FieldKind::Text}}};
// Fields with a Json default (note, tags, archived) are filled in when absent. Opt kinds become
// null. caseId has neither, so it is required. The seven fields set the array form's maximum
// length.
const RecordSpec kSample{"SampleInput",
                         {{"caseId", FieldKind::Text},
                          {"amount", FieldKind::OptInt},
                          {"note", FieldKind::Text, Json("")},
                          {"tags", FieldKind::TextList, Json::array()},
                          {"archived", FieldKind::Bool, Json(false)},
                          {"eventId", FieldKind::OptText},
                          {"extra", FieldKind::OptRecord, std::nullopt, &kNested}}};

TEST(ReadRecordTest, ObjectAndArrayFormsReadAlike) {
  struct Case {
    const char* input;
    const char* result;  // normalised record, or "!" + refusal
  };
  // The array form maps by position in spec order, so ["c",7,"n",...] fills caseId, amount, note
  // and so on. A short array takes defaults for the rest; zero or more than seven elements are
  // refused. Unknown object members are ignored, while an explicit null for a text field such as
  // note is refused.
  const Case cases[] = {
      {R"({"caseId":"c"})",
       R"({"caseId":"c","amount":null,"note":"","tags":[],"archived":false,"eventId":null,"extra":null})"},
      {R"({"caseId":"c","unknown":1,"amount":-5,"eventId":null})",
       R"({"caseId":"c","amount":-5,"note":"","tags":[],"archived":false,"eventId":null,"extra":null})"},
      {R"(["c",7,"n",["a"],true,"e",["t","w"]])",
       R"({"caseId":"c","amount":7,"note":"n","tags":["a"],"archived":true,"eventId":"e","extra":{"title":"t","when":"w"}})"},
      {R"(["c"])",
       R"({"caseId":"c","amount":null,"note":"","tags":[],"archived":false,"eventId":null,"extra":null})"},
      {R"({})", "!missing field `caseId`"},
      {R"([])", "!invalid length 0, expected struct SampleInput with 7 elements"},
      {R"(["c",1,"",[],false,null,null,"x"])", "!invalid length 8, expected struct SampleInput with 7 elements"},
      {R"({"caseId":null})", "!invalid type: null, expected a string for field `caseId`"},
      {R"({"caseId":"c","note":null})", "!invalid type: null, expected a string for field `note`"},
      {R"({"caseId":"c","amount":12.0})", "!invalid type: floating point `12.0`, expected i64 for field `amount`"},
      {R"({"caseId":"c","amount":9223372036854775808})",
       "!invalid type: integer `9223372036854775808`, expected i64 for field `amount`"},
      {R"({"caseId":"c","archived":1})", "!invalid type: integer `1`, expected a boolean for field `archived`"},
      {R"({"caseId":"c","tags":["a",2]})", "!invalid type: integer `2`, expected a string for field `tags`"},
      {R"({"caseId":"c","extra":{"title":"t"}})", "!missing field `when` for field `extra`"},
      {R"("c")", "!invalid type: string \"c\", expected struct SampleInput"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    RecordRead r = read_record(kSample, Json::parse(c.input));
    // A refusal is prefixed with ! so a single string can hold either outcome.
    std::string got = r.value ? r.value->dump() : "!" + r.refusal;
    EXPECT_EQ(got, c.result);
  }
}

// Keys are checked in spec order and the first bad one ends the read. An empty caseId passes as
// text, so the next refusal names input instead.
TEST(ReadArgsTest, FirstUnreadableKeyIsNamedWithTheCommand) {
  const std::vector<ArgSpec> specs = {{"caseId", ArgKind::Text}, {"input", ArgKind::Record, &kSample}};
  struct Case {
    const char* payload;
    const char* refusal;  // empty when the arguments are read
  };
  const Case cases[] = {
      {R"({})", "invalid args `caseId` for command `case_update`: command case_update missing required key caseId"},
      {R"({"caseId":5})", "invalid args `caseId` for command `case_update`: invalid type: integer `5`, expected a string"},
      {R"({"caseId":""})", "invalid args `input` for command `case_update`: command case_update missing required key input"},
      {R"({"caseId":"","input":{}})", "invalid args `input` for command `case_update`: missing field `caseId`"},
      {R"({"caseId":"","input":{"caseId":"x"}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    ArgsRead r = read_args("case_update", specs, Json::parse(c.payload), false);
    EXPECT_EQ(r.args ? "" : r.refusal, c.refusal);
  }
}

TEST(ReadArgsTest, OptionalTextTakesNullOrAbsenceAndListsTakeStringsOnly) {
  const std::vector<ArgSpec> specs = {{"contact", ArgKind::OptText}, {"paths", ArgKind::TextList}};
  // opt_text and list take the argument's position in the specs, 0 for contact and 1 for paths.
  ArgsRead r = read_args("x_command", specs, Json::parse(R"({"contact":null,"paths":["a","b"]})"), false);
  ASSERT_TRUE(r.args);
  EXPECT_FALSE(r.args->opt_text(0));
  EXPECT_EQ(r.args->list(1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_args("x_command", specs, Json::parse(R"({"paths":[]})"), false).refusal, "");
  EXPECT_NE(read_args("x_command", specs, Json::parse(R"({"contact":3,"paths":[]})"), false).refusal, "");
  EXPECT_NE(read_args("x_command", specs, Json::parse(R"({"paths":"a"})"), false).refusal, "");
  // An empty object lacks paths and is refused. With no specs at all, the same call reads cleanly.
  EXPECT_NE(read_args("x_command", specs, Json::object(), true).refusal, "");
  EXPECT_EQ(read_args("x_command", {}, Json::object(), true).refusal, "");
}

TEST(ParsePayloadTest, KeysGivenTwiceAreNamedByPointer) {
  // Repeats are listed in the order they appear in the text, so /a/2/y comes before the /a/2/y/0/z
  // repeat found inside its second value, and the top-level /a comes last. In pointers, / is
  // escaped as ~1 and ~ as ~0. The last value given for a key is the one kept.
  ParsedPayload p = parse_payload(R"({"a":[{"x":1,"x":2},[0],{"y":1,"y":[{"z":0,"z":1}]}],"b/c":{"~":1,"~":2},"a":0})");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(repeated_pointers(p.repeated_keys),
            (std::vector<std::string>{"/a/0/x", "/a/2/y", "/a/2/y/0/z", "/b~1c/~0", "/a"}));
  EXPECT_EQ(p.value.dump(), R"({"a":0,"b/c":{"~":2}})");
  EXPECT_FALSE(parse_payload(R"({"a":)").ok);
  EXPECT_TRUE(parse_payload("[1,2]").repeated_keys.empty());
}

}  // namespace
}  // namespace keva
