/*
 * Exercises party_save and party_delete against a fresh case made for each test, checking replies
 * as text and reading the case's parties back through case_get. Each input starts from the
 * defaults in input(), which a test overrides key by key. Expected replies show ids as numbered
 * placeholders such as #1 and #2.
 */
#include <gtest/gtest.h>

#include "ledger_fixture.h"

namespace keva {
namespace {

class PartyTest : public testing::LedgerTest {
 protected:
  void SetUp() override { case_id_ = make_case({{"title", "t"}}); }
  // Starts from a default contact on this fixture's case. update() replaces matching keys, so a
  // test can override any default or add id, phone and the optional fields.
  Json input(Json fields) {
    Json in = {{"caseId", case_id_}, {"name", "张三"}, {"role", "contact"}};
    in.update(fields);
    return {{"input", in}};
  }
  std::string case_id_;
};

TEST_F(PartyTest, SaveWithoutAnIdInsertsATrimmedParty) {
  // A missing id, a null id and an empty id all insert. case_get later lists four parties, so none
  // of these forms reached an existing row.
  for (const Json& id : {Json::object(), Json{{"id", nullptr}}, Json{{"id", ""}}}) {
    SCOPED_TRACE(id.dump());
    // Leading and trailing blanks are trimmed, including the full-width space U+3000 and a
    // newline, so a phone made only of blanks is stored as an empty string.
    Json fields = {{"name", " 张三 "}, {"phone", "\u3000 "}, {"organization", " 某所 "}, {"note", "备注\n"}};
    fields.update(id);
    EXPECT_EQ(answer("party_save", input(fields)),
              R"(ok {"id":"#1","caseId":"#2","name":"张三","role":"contact","phone":"","organization":"某所",)"
              R"("note":"备注","createdAt":"2025-01-31T08:30:00.000Z","updatedAt":"2025-01-31T08:30:00.000Z"})");
  }
  // The array form is read by position as id, caseId, name, role, and the remaining fields default
  // to empty strings; a three-element array is refused in the next test.
  EXPECT_EQ(answer("party_save", {{"input", Json::array({nullptr, case_id_, "李四", "client"})}}),
            R"(ok {"id":"#1","caseId":"#2","name":"李四","role":"client","phone":"","organization":"","note":"",)"
            R"("createdAt":"2025-01-31T08:30:00.000Z","updatedAt":"2025-01-31T08:30:00.000Z"})");
  // Four saves in all: the three id forms above plus the array form.
  EXPECT_EQ(testing::pluck(ok("case_get", {{"caseId", case_id_}})["parties"], "name"),
            (std::vector<std::string>{"李四", "张三", "张三", "张三"}));
}

TEST_F(PartyTest, SaveChecksCaseThenRoleThenName) {
  struct Row {
    Json fields;
    const char* answer;
  };
  // The first two rows carry several faults at once, so the reported one fixes the check order:
  // case first, then role, then name. The role is compared untrimmed and case-sensitively, and the
  // id is echoed untrimmed in its not_found reply.
  const Row rows[] = {
      {{{"caseId", "nope"}, {"role", "Client"}, {"name", ""}}, R"(err {"code":"not_found","message":"案件不存在：nope"})"},
      {{{"role", "Client"}, {"name", ""}},
       R"(err {"code":"validation","message":"当事人角色不在允许范围内：Client"})"},
      {{{"role", " client"}}, R"(err {"code":"validation","message":"当事人角色不在允许范围内： client"})"},
      {{{"name", " \u3000"}}, R"(err {"code":"validation","message":"姓名或名称不能为空"})"},
      {{{"id", " abc"}}, R"(err {"code":"not_found","message":"当事人不存在： abc"})"},
      {{{"phone", nullptr}},
       R"(err "invalid args `input` for command `party_save`: invalid type: null, expected a string for field `phone`")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fields.dump());
    EXPECT_EQ(answer("party_save", input(row.fields)), row.answer);
  }
  // Optional fields may be absent, unlike role, while a null phone is refused above.
  EXPECT_EQ(answer("party_save", {{"input", {{"caseId", case_id_}, {"name", "x"}}}}),
            R"(err "invalid args `input` for command `party_save`: missing field `role`")");
  EXPECT_EQ(answer("party_save", {{"input", Json::array({nullptr, case_id_, "x"})}}),
            R"(err "invalid args `input` for command `party_save`: invalid length 3, expected struct PartyInput with 7 elements")");
  // None of the refused saves left a party behind.
  EXPECT_EQ(ok("case_get", {{"caseId", case_id_}})["parties"], Json::array());
}

TEST_F(PartyTest, UpdateKeepsItsCaseAndCreationAndLeavesTheCaseAlone) {
  const std::string other_case = make_case({{"title", "other"}});
  const std::string party = ok("party_save", input({{"name", "甲"}}))["id"];
  ok("case_archive", {{"caseId", case_id_}});  // parties of archived cases stay editable
  const Json case_before = ok("case_get", {{"caseId", case_id_}});

  // Pairing the party's id with another case's id is answered as a missing party, so an update
  // cannot move a party between cases. The expected text masks the id the same way the reply does.
  EXPECT_EQ(answer("party_save", input({{"id", party}, {"caseId", other_case}, {"name", "乙"}})),
            "err {\"code\":\"not_found\",\"message\":\"当事人不存在：" + testing::mask_ids(party) + "\"}");
  set_now("2025-02-01T00:00:00Z");
  // The update keeps the original createdAt, stamps updatedAt with the new clock and trims the
  // name as an insert does.
  EXPECT_EQ(answer("party_save", input({{"id", party}, {"name", " 丙 "}, {"role", "court"}, {"phone", "123"}})),
            R"(ok {"id":"#1","caseId":"#2","name":"丙","role":"court","phone":"123","organization":"","note":"",)"
            R"("createdAt":"2025-01-31T08:30:00.000Z","updatedAt":"2025-02-01T00:00:00.000Z"})");
  Json case_after = ok("case_get", {{"caseId", case_id_}});
  // Editing a party leaves the case's own updatedAt unchanged, even on an archived case.
  EXPECT_EQ(case_after["updatedAt"], case_before["updatedAt"]);
  EXPECT_EQ(testing::pluck(case_after["parties"], "name"), std::vector<std::string>{"丙"});
  EXPECT_EQ(ok("case_get", {{"caseId", other_case}})["parties"], Json::array());
}

TEST_F(PartyTest, DeleteRemovesOnceThenIsNotFound) {
  const std::string party = ok("party_save", input(Json::object()))["id"];
  // Deletion replies with null, and a second delete of the same id is not_found.
  EXPECT_EQ(answer("party_delete", {{"partyId", party}}), "ok null");
  EXPECT_EQ(answer("party_delete", {{"partyId", party}}),
            "err {\"code\":\"not_found\",\"message\":\"当事人不存在：" + testing::mask_ids(party) + "\"}");
  EXPECT_EQ(ok("case_get", {{"caseId", case_id_}})["parties"], Json::array());
}

}  // namespace
}  // namespace keva
