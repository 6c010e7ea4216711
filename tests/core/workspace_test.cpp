#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>

#include "setup.h"
#include "util/time.h"
#include "stub_program.h"
#include "test_support.h"
#include "workspace_db.h"

namespace keva {
namespace {

using testing::TempDir;
using testing::Workspace;

using StubOpener = testing::StubProgram;

class WorkspaceCommandsTest : public Workspace {};

TEST_F(WorkspaceCommandsTest, InfoOnAFreshWorkspace) {
  const std::string r = root().string();
  EXPECT_EQ(ok("workspace_info").dump(),
            R"({"rootPath":")" + r + R"(","dbPath":")" + r + R"(/workspace.db","attachmentsPath":")" + r +
                R"(/attachments","exportsPath":")" + r +
                R"(/exports","schemaVersion":3,"caseCount":0,"eventCount":0,"materialCount":0,"openTaskCount":0,"appVersion":"0.1.0","offline":true})");
}

TEST_F(WorkspaceCommandsTest, InfoCountsOnlyOpenTasksAndEveryCase) {
  Db db = *open_workspace_db(root());
  ASSERT_TRUE(db.exec(R"sql(
    INSERT INTO cases (id, title, status, created_at, updated_at) VALUES ('a', 'A', 'archived', 't', 't'), ('b', 'B', 'active', 't', 't');
    INSERT INTO task_deadlines (id, case_id, kind, title, due_at, status, created_at, updated_at) VALUES
      ('1', 'a', 'todo', 'x', 'd', 'open', 't', 't'), ('2', 'b', 'todo', 'x', 'd', 'candidate', 't', 't'),
      ('3', 'b', 'todo', 'x', 'd', 'done', 't', 't'), ('4', 'b', 'todo', 'x', 'd', 'open', 't', 't');
  )sql").ok());
  Json info = ok("workspace_info");
  EXPECT_EQ(info["caseCount"], 2);
  EXPECT_EQ(info["openTaskCount"], 2);
}

TEST_F(WorkspaceCommandsTest, OpenRecreatesTheFolderAndPassesItAsOneArgument) {
  StubOpener opener("xdg-open");
  std::filesystem::remove_all(root() / "exports");
  EXPECT_EQ(ok("workspace_open", {{"kind", "exports"}}), (root() / "exports").string());
  EXPECT_TRUE(std::filesystem::is_directory(root() / "exports"));
  EXPECT_EQ(opener.logged(), (root() / "exports").string() + "\n");
  for (const char* kind : {"Exports", "exports ", ""}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(err("workspace_open", {{"kind", kind}})["message"], "未知的工作区目录类型");
  }
}

TEST_F(WorkspaceCommandsTest, OpenReportsAnOpenerThatCannotStart) {
  const std::string old_path = std::getenv("PATH");
  setenv("PATH", "/nonexistent", 1);
  Json e = err("workspace_open", {{"kind", "workspace"}});
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(e["code"], "internal");
  EXPECT_TRUE(e["message"].get<std::string>().starts_with("打开目录失败：")) << e;
}

TEST(SetupTest, RootFromEnvironmentOrTheLocalDataFolder) {
  struct Case {
    const char* value;  // nullptr: unset
    const char* root;
  };
  setenv("XDG_DATA_HOME", "/data", 1);
  const Case cases[] = {
      {" /srv/案卷 ", "/srv/案卷"},
      {"\u3000ws\t", "ws"},
      {"   ", "/data/com.vellomark.keva/workspace"},
      {"", "/data/com.vellomark.keva/workspace"},
      {"\xff", "/data/com.vellomark.keva/workspace"},
      {nullptr, "/data/com.vellomark.keva/workspace"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      setenv("KEVA_WORKSPACE", c.value, 1);
    else
      unsetenv("KEVA_WORKSPACE");
    EXPECT_EQ(resolve_workspace_root()->string(), c.root);
  }
  unsetenv("KEVA_WORKSPACE");
  setenv("XDG_DATA_HOME", "relative", 1);
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(resolve_workspace_root()->string(), home + "/.local/share/com.vellomark.keva/workspace");
  unsetenv("XDG_DATA_HOME");
}

TEST(SetupTest, SecondStartChangesNothing) {
  TempDir dir;
  const auto root = dir.path() / "ws";
  ASSERT_TRUE(create_workspace_folders(root).ok());
  ASSERT_TRUE(prepare_workspace_db(root).ok());
  auto first_time = [&] {
    Db db = *open_workspace_db(root);
    Stmt s = *Stmt::prepare(db, "SELECT value FROM app_meta WHERE key = 'initialized_at'");
    EXPECT_TRUE(*s.step());
    return s.text(0);
  };
  const std::string first = first_time();
  EXPECT_EQ(first.size(), 24u);
  {
    ScopedClock later([] { return *parse_timestamp("2099-01-01T00:00:00Z"); });
    ASSERT_TRUE(create_workspace_folders(root).ok());
    ASSERT_TRUE(prepare_workspace_db(root).ok());
  }
  EXPECT_EQ(first_time(), first);
  for (const char* folder : {"attachments", "exports", "recovery/staging"})
    EXPECT_TRUE(std::filesystem::is_directory(root / folder)) << folder;
}

TEST(SetupTest, AFileInPlaceOfAFolderStopsTheRest) {
  TempDir dir;
  std::ofstream(dir.path() / "exports") << "x";
  Status s = create_workspace_folders(dir.path());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), AppError::Kind::Io);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "attachments"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "recovery"));
  EXPECT_EQ(setup_failure_text(s.error().display()),
            "Failed to setup app: error encountered during setup hook: " + s.error().display());
  EXPECT_TRUE(s.error().display().starts_with("文件操作失败："));
}

TEST(SetupTest, AWorkspaceAnotherAccountCouldReadOrSteerIsRefusedUntouched) {
  const passwd* nobody = ::getpwnam("nobody");
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path&)> make;  // false: this account cannot set it up
    std::string problem;                                       // after "工作区 <root>"; empty: it starts
  };
  auto give_away = [&](const std::filesystem::path& p) {
    return nobody && ::chown(p.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
  };
  const Case cases[] = {
      {"a folder of another account", [&](const auto& root) { return give_away(root); },
       " 不属于当前用户，请改用自己的工作区文件夹"},
      {"a database of another account",
       [&](const auto& root) { return std::ofstream(root / "workspace.db").good() && give_away(root / "workspace.db"); },
       " 中的 workspace.db 不属于当前用户，请改用自己的工作区文件夹"},
      {"a folder the group may write", [](const auto& root) { return ::chmod(root.c_str(), 0775) == 0; },
       " 可被其他用户写入（权限 0775），请先执行 chmod 700 收紧权限"},
      {"a folder others may write", [](const auto& root) { return ::chmod(root.c_str(), 01757) == 0; },
       " 可被其他用户写入（权限 1757），请先执行 chmod 700 收紧权限"},
      {"a database the group may write",
       [](const auto& root) {
         return std::ofstream(root / "workspace.db").good() && ::chmod((root / "workspace.db").c_str(), 0660) == 0;
       },
       " 中的 workspace.db 可被其他用户写入（权限 0660），请先执行 chmod 600 收紧权限"},
      // A removable drive as the desktop mounts it, with a folder of it linked in: the user's own.
      {"a folder of the user that others may read",
       [](const auto& root) {
         std::filesystem::create_directory_symlink(root.parent_path() / "elsewhere", root / "attachments");
         return ::chmod(root.c_str(), 0755) == 0;
       },
       ""},
  };
  std::vector<std::string> skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path root = dir.path() / "ws";
    std::filesystem::create_directories(root);
    std::filesystem::create_directory(dir.path() / "elsewhere");
    if (!c.make(root)) {
      skipped.push_back(c.name);
      continue;
    }
    auto entries = [&] {
      std::set<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(root)) names.insert(entry.path().filename());
      return names;
    };
    const std::set<std::string> before = entries();
    Status s = create_workspace_folders(root);
    if (c.problem.empty()) {
      EXPECT_TRUE(s.ok()) << s.error().debug();
      EXPECT_TRUE(prepare_workspace_db(root).ok());
      EXPECT_TRUE(std::filesystem::is_symlink(root / "attachments"));
      continue;
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind(), AppError::Kind::Io);
    EXPECT_EQ(s.error().display(), "文件操作失败：工作区 " + root.string() + c.problem);
    EXPECT_EQ(entries(), before);
  }
  if (!skipped.empty()) GTEST_SKIP() << "this account cannot give files away: " << skipped.size() << " cases not run";
}

TEST(SetupTest, StagingLeftoversGoOnlyWhenTheLockIsOurs) {
  TempDir dir;
  const std::filesystem::path staging = dir.path() / "recovery" / "staging";
  ASSERT_TRUE(create_workspace_folders(dir.path()).ok());
  const std::string id = "0f8b2c1e-5a3d-4e6f-9a7b-1c2d3e4f5a6b";
  const std::vector<std::string> leftovers = {id + ".part", id + ".relocate"};
  const std::vector<std::string> kept = {".keva-write-probe", "notes.part", id + ".PART", id + ".tmp",
                                         "0F8B2C1E-5A3D-4E6F-9A7B-1C2D3E4F5A6B.part", id + "-x.relocate"};
  auto put_everything = [&] {
    for (const std::string& name : leftovers) std::ofstream(staging / name) << "x";
    for (const std::string& name : kept) std::ofstream(staging / name) << "x";
    std::error_code ec;  // the folder and the link stay from the first time
    std::filesystem::create_directory(staging / ("1" + id.substr(1) + ".part"), ec);
    std::filesystem::create_symlink(staging / kept[0], staging / ("2" + id.substr(1) + ".part"), ec);
  };
  auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(staging)) found.insert(entry.path().filename());
    return found;
  };
  put_everything();
  const std::set<std::string> everything = names();

  StagingLock first = claim_staging(dir.path());
  ASSERT_TRUE(first.fd);
  std::set<std::string> expected = everything;
  for (const std::string& name : leftovers) expected.erase(name);
  EXPECT_EQ(names(), expected);

  // A second program on the same workspace gets no lock and removes nothing.
  put_everything();
  StagingLock second = claim_staging(dir.path());
  EXPECT_FALSE(second.fd);
  EXPECT_EQ(names(), everything);

  // Once the first has ended, the next start cleans up.
  first = {};
  StagingLock third = claim_staging(dir.path());
  EXPECT_TRUE(third.fd);
  EXPECT_EQ(names(), expected);
}

TEST(SetupTest, NewerDatabaseStopsStartUp) {
  TempDir dir;
  ASSERT_TRUE(create_workspace_folders(dir.path()).ok());
  {
    Db db = *open_workspace_db(dir.path());
    ASSERT_TRUE(db.exec("PRAGMA user_version=4").ok());
  }
  Status s = prepare_workspace_db(dir.path());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().display(), "工作区数据库版本 4 高于当前程序支持的 3，请升级岚序台账后再打开");
}

}  // namespace
}  // namespace keva
