/*
 * Tests the command dispatcher. find_command looks names up in command_table. dispatch_command
 * declines names it does not know without answering. dispatch_row runs a row, and for a Mode::Task
 * row it reads arguments and answers on another thread through the Call's callback. The Workspace
 * fixture supplies services_ and the call and err helpers used by the fixture tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "dispatch.h"
#include "test_support.h"

namespace keva {
namespace {

using testing::Workspace;

// Every table name is 8 to 19 bytes and is found by exact bytes. Altered case, padding, a prefix,
// an over-long name and a plugin-style name all miss.
TEST(DispatchTest, NamesAreRecognisedByExactBytesWithinEightToNineteen) {
  for (const CommandRow& row : command_table()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_GE(row.name.size(), 8u);
    EXPECT_LE(row.name.size(), 19u);
    EXPECT_EQ(find_command(row.name), &row);
  }
  for (const char* name : {"Workspace_info", "workspace_info ", " workspace_info", "workspace_inf", "workspace",
                           "", "workspace_info_and_more_than_19", "plugin:dialog|open"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(find_command(name), nullptr);
  }
}

class DispatchWorkspaceTest : public Workspace {};

TEST_F(DispatchWorkspaceTest, UnknownNameIsDeclinedAndNothingAnswers) {
  bool answered = false;
  Call c{"Workspace_info", Json::object(), false, [&](bool, std::string) { answered = true; }};
  // An unknown name returns false, and the reply callback is never invoked.
  EXPECT_FALSE(dispatch_command(services_, std::move(c)));
  EXPECT_FALSE(answered);
}

// A command that declares no arguments accepts any payload shape, null and arrays included.
TEST_F(DispatchWorkspaceTest, CommandsWithoutArgumentsAcceptAnyArguments) {
  for (const char* args : {"{}", R"({"x":1})", "null", "[1,2]"}) {
    SCOPED_TRACE(args);
    EXPECT_TRUE(call("workspace_info", Json::parse(args)).ok);
  }
}

TEST_F(DispatchWorkspaceTest, RefusalsArePlainStringsAndErrorsAreObjects) {
  // A value of the wrong type comes back as a plain string naming the key and the command. A value
  // that reads but fails validation comes back as a code/message object.
  Json refusal = err("workspace_open", {{"kind", 3}});
  ASSERT_TRUE(refusal.is_string());
  EXPECT_NE(refusal.get<std::string>().find("`kind`"), std::string::npos);
  EXPECT_NE(refusal.get<std::string>().find("workspace_open"), std::string::npos);
  EXPECT_EQ(err("workspace_open", {{"kind", "Exports"}}).dump(),
            R"({"code":"validation","message":"未知的工作区目录类型"})");
}

TEST_F(DispatchWorkspaceTest, MissingStateIsRefusedAsPlainText) {
  Services no_state;
  // A default Services carries no state, and the resulting refusal is plain text, not an error
  // object.
  testing::Answer a = testing::call(no_state, "workspace_info", Json::object());
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.value().is_string());
}

// A task row reads its arguments inside the task, on a runtime thread, after the dispatcher has
// returned; its refusal travels through the reply channel.
std::atomic<std::thread::id> g_task_thread;
Outcome run_probe(const CommandContext&, const Args& a) {
  // Records which thread ran the task so the test can show it was not the caller's.
  g_task_thread = std::this_thread::get_id();
  return Outcome::ok(Json(a.text(0)));
}
const CommandRow kProbeRow{"probe_task_command", {{"phone", ArgKind::Text}}, Takes::Nothing, Mode::Task, &run_probe};

TEST(DispatchTaskTest, TaskCommandsRunDetachedOnTheRuntime) {
  std::promise<std::pair<bool, std::string>> done;
  auto answer = done.get_future();
  // The future waits for the callback, because dispatch_row returns before the task answers.
  dispatch_row(kProbeRow, Services{}, Call{"probe_task_command", {{"phone", "138"}}, false,
                                           [&](bool ok, std::string json) { done.set_value({ok, json}); }});
  auto [ok, json] = answer.get();
  EXPECT_TRUE(ok);
  EXPECT_EQ(json, "\"138\"");
  EXPECT_NE(g_task_thread.load(), std::this_thread::get_id());

  std::promise<std::pair<bool, std::string>> refused;
  auto refusal = refused.get_future();
  // The payload omits phone, so the refusal arrives with ok false through the same callback.
  dispatch_row(kProbeRow, Services{}, Call{"probe_task_command", Json::object(), false,
                                           [&](bool ok, std::string json) { refused.set_value({ok, json}); }});
  auto [ok2, json2] = refusal.get();
  EXPECT_FALSE(ok2);
  EXPECT_NE(json2.find("missing required key phone"), std::string::npos);
}

}  // namespace
}  // namespace keva
