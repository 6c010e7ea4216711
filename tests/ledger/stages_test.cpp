/*
 * Drives stage_create, stage_update, stage_delete and stage_list against a workspace holding an
 * active case c1 and an archived case old. Tests compare whole replies through masked(), which
 * shows the id as ID, or outcome text of the form "ok …" or "err …". Each write to a stage also
 * stamps the owning case's updatedAt. listed() renders c1's stages as one string, so position and
 * ordering rules can be checked in a single comparison. The last test shows that a refused case
 * stamp leaves the stage as it was.
 */
#include <gtest/gtest.h>

#include "ledger_rows.h"

namespace keva {
namespace {

class StagesTest : public testing::LedgerWorkspace {
 protected:
  StagesTest() {
    add_case("c1", "甲案");
    add_case("old", "旧案", "archived");
  }
  // Creates a stage on c1 unless another case is given.
  Json create(const Json& input, const std::string& case_id = "c1") {
    return ok("stage_create", {{"caseId", case_id}, {"input", input}});
  }
  // "order/type/startDate" of every stage of c1, in list order.
  std::string listed() {
    // Each entry ends with a space, and an empty start date leaves nothing after the last slash,
    // as in "1/first_trial/ ".
    std::string out;
    for (const Json& s : ok("stage_list", {{"caseId", "c1"}}))
      out += std::to_string(s["stageOrder"].get<int64_t>()) + "/" + s["stageType"].get<std::string>() + "/" +
             s["startDate"].get<std::string>() + " ";
    return out;
  }
};

TEST_F(StagesTest, CreateRepliesWithTheWholeRecordAndStampsTheCase) {
  // Text fields are trimmed, including U+3000 after the type, and an endDate equal to startDate is
  // accepted.
  Json stage = create({{"stageType", " retrial\u3000"},
                       {"courtName", " 海淀法院 "},
                       {"judgeName", "王法官"},
                       {"judgeContact", "010-1"},
                       {"startDate", " 2025-03-01 "},
                       {"endDate", "2025-03-01"},
                       {"notes", " 备注 "}});
  // With no stageOrder, the first stage of an empty case gets position 1. Status defaults to
  // active, and both timestamps take the current clock.
  EXPECT_EQ(masked(stage),
            R"({"id":"ID","caseId":"c1","stageType":"retrial","stageOrder":1,"courtName":"海淀法院","judgeName":"王法官","judgeContact":"010-1","startDate":"2025-03-01","endDate":"2025-03-01","status":"active","notes":"备注","createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-01T08:00:00.000Z"})");
  // The create stamps the case with the same time.
  EXPECT_EQ(case_updated_at("c1"), "2025-03-01T08:00:00.000Z");
  EXPECT_EQ(ok("stage_list", {{"caseId", "c1"}}).dump(), "[" + stage.dump() + "]");
}

TEST_F(StagesTest, CreateChecksInOrder) {
  struct Case {
    const char* name;
    const char* args;
    const char* reply;
  };
  // Several rows break more than one rule, so the reported error fixes the order. The case must
  // exist, then be active, which is why stageOrder 0 on old is never examined. The type is checked
  // before the dates, and the end-after-start rule before the position. Type and status are
  // trimmed but not case-folded, and a date must be a real calendar day in YYYY-MM-DD form.
  const Case cases[] = {
      {"unknown case", R"({"caseId":"nope","input":{"stageType":"x"}})",
       R"(err {"code":"not_found","message":"案件不存在：nope"})"},
      {"archived case before fields", R"({"caseId":"old","input":{"stageType":"x","stageOrder":0}})",
       R"(err {"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})"},
      {"type is trimmed but not folded", R"({"caseId":"c1","input":{"stageType":" Retrial ","startDate":"bad"}})",
       R"(err {"code":"validation","message":"阶段类型不在允许范围内：Retrial"})"},
      {"status trimmed", R"({"caseId":"c1","input":{"stageType":"execution","status":" done "}})",
       R"(err {"code":"validation","message":"阶段状态不在允许范围内：done"})"},
      {"slashed date", R"({"caseId":"c1","input":{"stageType":"execution","startDate":"2025/03/01"}})",
       R"(err {"code":"validation","message":"阶段开始日期格式应为 YYYY-MM-DD"})"},
      {"no such day", R"({"caseId":"c1","input":{"stageType":"execution","startDate":"2025-02-30"}})",
       R"(err {"code":"validation","message":"阶段开始日期格式应为 YYYY-MM-DD"})"},
      {"short form", R"({"caseId":"c1","input":{"stageType":"execution","endDate":"2025-3-1"}})",
       R"(err {"code":"validation","message":"阶段结束日期格式应为 YYYY-MM-DD"})"},
      {"end before start", R"({"caseId":"c1","input":{"stageType":"execution","startDate":"2025-03-02","endDate":"2025-03-01","stageOrder":0}})",
       R"(err {"code":"validation","message":"阶段结束日期不能早于开始日期"})"},
      {"zero position", R"({"caseId":"c1","input":{"stageType":"execution","stageOrder":0}})",
       R"(err {"code":"validation","message":"阶段顺序必须是正整数"})"},
      {"negative position", R"({"caseId":"c1","input":["execution",-3]})",
       R"(err {"code":"validation","message":"阶段顺序必须是正整数"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome("stage_create", Json::parse(c.args)), c.reply);
  }
  // Every refusal left c1 without stages and kept its fixture stamp.
  EXPECT_EQ(ok("stage_list", {{"caseId", "c1"}}), Json::array());
  EXPECT_EQ(case_updated_at("c1"), "2025-01-01T00:00:00.000Z");
}

TEST_F(StagesTest, InputIsReadByItsFieldList) {
  // These inputs are refused while being read: a fractional position, a null note, an empty array,
  // a ten-element array and an object without stageType. The reply is a plain string naming
  // `input` rather than a coded error.
  for (const char* input : {R"({"stageType":"retrial","stageOrder":2.5})", R"({"stageType":"retrial","notes":null})",
                            R"([])", R"(["retrial",null,"","","","","","","",""])", R"({})"}) {
    SCOPED_TRACE(input);
    Json refusal = err("stage_create", {{"caseId", "c1"}, {"input", Json::parse(input)}});
    ASSERT_TRUE(refusal.is_string());
    EXPECT_NE(refusal.get<std::string>().find("`input`"), std::string::npos) << refusal;
  }
  // A short array fills fields by position: type, position, court. A null position takes the next
  // free one, and omitted fields become empty text with status active.
  EXPECT_EQ(masked(create(Json::parse(R"(["first_trial",null,"法院"])"))),
            R"({"id":"ID","caseId":"c1","stageType":"first_trial","stageOrder":1,"courtName":"法院","judgeName":"","judgeContact":"","startDate":"","endDate":"","status":"active","notes":"","createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-01T08:00:00.000Z"})");
}

TEST_F(StagesTest, NewStagesTakeTheNextPositionAndDeletingRenumbersNothing) {
  create({{"stageType", "first_trial"}});
  // An explicit position is kept as given, even though it skips 2 to 4.
  Json five = create({{"stageType", "second_trial"}, {"stageOrder", 5}});
  // The next stage takes one past the highest position: 5 + 1 = 6.
  create({{"stageType", "retrial"}});
  EXPECT_EQ(listed(), "1/first_trial/ 5/second_trial/ 6/retrial/ ");
  EXPECT_EQ(ok("stage_delete", {{"id", five["id"]}}), nullptr);
  // After 5 is deleted the highest is still 6, so the new stage gets 7, not the count plus one
  // (3). Existing positions are never renumbered.
  create({{"stageType", "execution"}});
  EXPECT_EQ(listed(), "1/first_trial/ 6/retrial/ 7/execution/ ");
}

TEST_F(StagesTest, EqualPositionsListDatedFirstThenByDateThenByCreation) {
  // Created at the fixture clock, 08:00.
  create({{"stageType", "execution"}, {"stageOrder", 2}});
  set_now("2025-03-01T09:00:00Z");
  create({{"stageType", "retrial"}, {"stageOrder", 2}, {"startDate", "2025-05-01"}});
  create({{"stageType", "second_trial"}, {"stageOrder", 2}, {"startDate", "2024-12-31"}});
  set_now("2025-03-01T07:00:00Z");
  create({{"stageType", "first_trial"}, {"stageOrder", 2}});
  create({{"stageType", "first_trial"}, {"stageOrder", 1}, {"startDate", "2026-01-01"}});
  // Position 1 comes first. Among position 2, the dated second_trial (2024-12-31) and retrial
  // (2025-05-01) come before the undated ones, in date order. Then the undated first_trial,
  // created at 07:00, precedes execution, created at 08:00, even though the test made it later.
  EXPECT_EQ(listed(),
            "1/first_trial/2026-01-01 2/second_trial/2024-12-31 2/retrial/2025-05-01 2/first_trial/ 2/execution/ ");
}

TEST_F(StagesTest, UpdateRewritesEveryFieldButKeepsPositionAndStatusWhenNotGiven) {
  Json stage = create({{"stageType", "first_trial"},
                       {"stageOrder", 3},
                       {"courtName", "法院"},
                       {"status", "completed"},
                       {"startDate", "2025-01-01"}});
  set_now("2025-03-02T10:00:00.123Z");
  // A status of blanks trims to empty and keeps the stored status.
  Json updated = ok("stage_update", {{"id", stage["id"]}, {"input", {{"stageType", "second_trial"}, {"status", " "}}}});
  // Every field not given is rewritten to empty, so court and start date are cleared. Position 3
  // and status completed survive because they were omitted or blank. Clock milliseconds appear in
  // updatedAt.
  EXPECT_EQ(masked(updated),
            R"({"id":"ID","caseId":"c1","stageType":"second_trial","stageOrder":3,"courtName":"","judgeName":"","judgeContact":"","startDate":"","endDate":"","status":"completed","notes":"","createdAt":"2025-03-01T08:00:00.000Z","updatedAt":"2025-03-02T10:00:00.123Z"})");
  EXPECT_EQ(updated["id"], stage["id"]);
  EXPECT_EQ(case_updated_at("c1"), "2025-03-02T10:00:00.123Z");
  // When given explicitly, position and status are both replaced.
  Json moved = ok("stage_update", {{"id", stage["id"]}, {"input", {{"stageType", "retrial"}, {"stageOrder", 1}, {"status", "cancelled"}}}});
  EXPECT_EQ(moved["stageOrder"], 1);
  EXPECT_EQ(moved["status"], "cancelled");
}

TEST_F(StagesTest, UpdateAndDeleteLookUpTheStageThenTheCase) {
  Json stage = create({{"stageType", "first_trial"}});
  const std::string id = stage["id"];
  // The id is not trimmed, and not_found wins over the invalid type, so the stage is looked up
  // before its input is checked.
  EXPECT_EQ(outcome("stage_update", {{"id", " " + id}, {"input", {{"stageType", "bad"}}}}),
            R"(err {"code":"not_found","message":"办案阶段不存在： )" + id + R"("})");
  EXPECT_EQ(outcome("stage_delete", {{"id", "gone"}}), R"(err {"code":"not_found","message":"办案阶段不存在：gone"})");
  // The case is archived directly in the database, leaving the stage in place.
  exec("UPDATE cases SET status = 'archived' WHERE id = 'c1'");
  const std::string archived = R"(err {"code":"conflict","message":"案卷已归档，不能新增记录；请先恢复案卷"})";
  // Once the stage is found, the archived case is refused before the bad type is examined; delete
  // is refused the same way.
  EXPECT_EQ(outcome("stage_update", {{"id", id}, {"input", {{"stageType", "bad"}}}}), archived);
  EXPECT_EQ(outcome("stage_delete", {{"id", id}}), archived);
  // Neither refused call changed the stored stage.
  EXPECT_EQ(ok("stage_list", {{"caseId", "c1"}}).dump(), "[" + stage.dump() + "]");
}

TEST_F(StagesTest, DeleteStampsTheCaseWithItsOwnTime) {
  Json stage = create({{"stageType", "first_trial"}});
  set_now("2025-04-01T00:00:00Z");
  EXPECT_EQ(outcome("stage_delete", {{"id", stage["id"]}}), "ok null");
  // The case takes the deletion's time, not the stage's last update.
  EXPECT_EQ(case_updated_at("c1"), "2025-04-01T00:00:00.000Z");
  EXPECT_EQ(ok("stage_list", {{"caseId", "c1"}}), Json::array());
}

TEST_F(StagesTest, ListNeedsTheCaseButNotAnActiveOne) {
  EXPECT_EQ(outcome("stage_list", {{"caseId", "none"}}), R"(err {"code":"not_found","message":"案件不存在：none"})");
  // Listing the stages of an archived case is allowed and gives an empty list.
  EXPECT_EQ(outcome("stage_list", {{"caseId", "old"}}), "ok []");
}

TEST_F(StagesTest, AFailedCaseStampLeavesTheStageUnchanged) {
  Json stage = create({{"stageType", "first_trial"}, {"courtName", "原法院"}});
  // The trigger aborts any change to cases.updated_at, so each write below fails at its stamp
  // step.
  exec("CREATE TRIGGER no_stamp BEFORE UPDATE OF updated_at ON cases BEGIN SELECT RAISE(ABORT, 'stamp refused'); END");
  set_now("2025-05-01T00:00:00Z");
  EXPECT_EQ(outcome("stage_create", {{"caseId", "c1"}, {"input", {{"stageType", "retrial"}}}}),
            R"(err {"code":"db","message":"数据库操作失败：stamp refused"})");
  EXPECT_EQ(outcome("stage_update", {{"id", stage["id"]}, {"input", {{"stageType", "retrial"}}}}),
            R"(err {"code":"db","message":"数据库操作失败：stamp refused"})");
  EXPECT_EQ(outcome("stage_delete", {{"id", stage["id"]}}), R"(err {"code":"db","message":"数据库操作失败：stamp refused"})");
  // The list still holds only the original stage with its first court. So the create added
  // nothing, and neither the update nor the delete was kept once the stamp failed.
  EXPECT_EQ(ok("stage_list", {{"caseId", "c1"}}).dump(), "[" + stage.dump() + "]");
}

}  // namespace
}  // namespace keva
