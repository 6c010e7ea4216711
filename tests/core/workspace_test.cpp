#include <gtest/gtest.h>
#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>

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

// The mends a refusal for write by other accounts names: chmod, or a folder under the home folder.
const std::string kNoPermissionsMend =
    "；所在文件系统不保存权限时（如 NTFS、以 0777 挂载的网络共享），请改用主目录下的工作区文件夹";

TEST(SetupTest, AWorkspaceAnotherAccountCouldWriteOrSteerIsRefusedUntouched) {
  const passwd* nobody = ::getpwnam("nobody");
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path&)> make;  // false: this account cannot set it up
    std::string problem;                                       // after "工作区 <root>"; empty: it starts
  };
  auto give_away = [&](const std::filesystem::path& p) {
    return nobody && ::lchown(p.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
  };
  // nobody's group, which is not this account's alone.
  auto share = [&](const std::filesystem::path& p, mode_t mode) {
    return nobody && ::chown(p.c_str(), -1, nobody->pw_gid) == 0 && ::chmod(p.c_str(), mode) == 0;
  };
  auto database = [](const std::filesystem::path& root) { return std::ofstream(root / "workspace.db").good(); };
  // The workspace path is a link to the folder, renamed aside; `owner` gives the link away.
  auto linked = [](const std::filesystem::path& root, const std::function<bool(const std::filesystem::path&)>& owner) {
    std::filesystem::rename(root, root.parent_path() / "real");
    std::filesystem::create_directory_symlink("real", root);
    return owner(root);
  };
  const Case cases[] = {
      {"a folder of another account", [&](const auto& root) { return give_away(root); },
       " 不属于当前用户，请改用自己的工作区文件夹"},
      {"a database of another account", [&](const auto& root) { return database(root) && give_away(root / "workspace.db"); },
       " 中的 workspace.db 不属于当前用户，请改用自己的工作区文件夹"},
      {"a folder a shared group may write", [&](const auto& root) { return share(root, 0775); },
       " 可被其他用户写入（权限 0775），请先执行 chmod 700 收紧权限" + kNoPermissionsMend},
      {"a folder others may write", [](const auto& root) { return ::chmod(root.c_str(), 01757) == 0; },
       " 可被其他用户写入（权限 1757），请先执行 chmod 700 收紧权限" + kNoPermissionsMend},
      {"a database a shared group may write", [&](const auto& root) { return database(root) && share(root / "workspace.db", 0660); },
       " 中的 workspace.db 可被其他用户写入（权限 0660），请先执行 chmod 600 收紧权限" + kNoPermissionsMend},
      {"a link of another account", [&](const auto& root) { return linked(root, give_away); },
       " 是其他用户的符号链接，请改用自己的工作区文件夹"},
      {"a link of the user's own", [&](const auto& root) { return linked(root, [](const auto&) { return true; }); }, ""},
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
      EXPECT_TRUE(std::filesystem::is_directory(root / "attachments"));
      continue;
    }
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind(), AppError::Kind::Io);
    EXPECT_EQ(s.error().display(), "文件操作失败：工作区 " + root.string() + c.problem);
    EXPECT_EQ(entries(), before);
  }
  if (!skipped.empty()) GTEST_SKIP() << "this account cannot give files away: " << skipped.size() << " cases not run";
}

// Accounts and groups of the test's own, made with the system's tools and removed again:
//   <p>a: its own private group <p>a, in which it is also listed;
//   <p>b and <p>c: both with the primary group <p>bc;
//   <p>d: its own group <p>d, which lists <p>a as a member too.
class TestAccounts {
 public:
  TestAccounts() : prefix_("kvt" + std::to_string(::getpid())) {
    made_ = run("groupadd " + name("bc")) && run("useradd -M -U -s /usr/sbin/nologin " + name("a")) &&
            run("usermod -a -G " + name("a") + " " + name("a")) &&
            run("useradd -M -N -g " + name("bc") + " -s /usr/sbin/nologin " + name("b")) &&
            run("useradd -M -N -g " + name("bc") + " -s /usr/sbin/nologin " + name("c")) &&
            run("useradd -M -U -s /usr/sbin/nologin " + name("d")) &&
            run("gpasswd -a " + name("a") + " " + name("d"));
  }
  ~TestAccounts() {
    for (const char* user : {"a", "b", "c", "d"}) run("userdel " + name(user));
    for (const char* group : {"a", "bc", "d"}) run("groupdel " + name(group));
  }
  bool made() const { return made_; }
  std::string name(const char* suffix) const { return prefix_ + suffix; }
  uid_t uid(const char* user) const { return ::getpwnam(name(user).c_str())->pw_uid; }
  gid_t gid(const char* group) const { return ::getgrnam(name(group).c_str())->gr_gid; }

  // The text `body` gives, run in a child process as the account `user` (its groups included).
  // Its saved ids stay root's, so that a seam of the code under test can act as root for a moment
  // (seteuid(0)); it runs with the account's ids otherwise.
  std::string run_as(const char* user, const std::function<std::string()>& body) const {
    const passwd* account = ::getpwnam(name(user).c_str());
    int pipe_fds[2];
    if (!account || ::pipe(pipe_fds) != 0) return "no child";
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_fds[0]);
      if (::initgroups(account->pw_name, account->pw_gid) != 0 ||
          ::setresgid(account->pw_gid, account->pw_gid, 0) != 0 || ::setresuid(account->pw_uid, account->pw_uid, 0) != 0)
        ::_exit(1);
      const std::string text = body();
      (void)!::write(pipe_fds[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
  }

 private:
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  std::string prefix_;
  bool made_ = false;
};

// The whole content of a file.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets the ACL of `type` on `path`, written as setfacl writes it ("u::rwx,u:name:rwx,m::rwx,…").
bool set_acl(const std::filesystem::path& path, acl_type_t type, const std::string& text) {
  acl_t acl = ::acl_from_text(text.c_str());
  const bool set = acl && ::acl_set_file(path.c_str(), type, acl) == 0;
  if (acl) ::acl_free(acl);
  return set;
}

// A workspace database in `real` with a write-ahead log beside it that adds the table `stranger`:
// the log as a connection left it, the database as it stood before.
void put_stranger_log(const std::filesystem::path& real) {
  ASSERT_TRUE(prepare_workspace_db(real).ok());
  const std::string before = file_bytes(real / "workspace.db");
  std::string log;
  {
    Db db = *open_workspace_db(real);
    ASSERT_TRUE(db.exec("CREATE TABLE stranger (x); INSERT INTO stranger VALUES (1)").ok());
    log = file_bytes(real / "workspace.db-wal");
  }
  ASSERT_FALSE(log.empty());
  write_bytes(real / "workspace.db", before);
  write_bytes(real / "workspace.db-wal", log);
}

bool has_stranger_table(const std::filesystem::path& real) {
  Db db = *open_workspace_db(real);
  return *db.query_int("SELECT count(*) FROM sqlite_master WHERE name = 'stranger'") == 1;
}

// What the mode bits show and what they hide, as an ordinary account meets it. Group write harms
// nobody when the group is the account's alone, as a folder made under umask 002 is; through a
// group that another account shares, by its primary group or as a listed member, it is refused
// until chmod takes it away. An ACL is judged by what it grants: a colleague may read, while a
// named account or a shared group that may write is refused until its entry, or write from the
// mask, goes. Links of the account and of root are followed; one of another account is not,
// anywhere on the way, which is judged as the folders will be made; nor is a way that cannot be
// looked at, or a folder another account made first. The folder a linked database lies in and the
// logs SQLite applies to the database are judged as the workspace is.
TEST(SetupTest, WhatAnotherAccountCouldWriteOrSteerAsAnOrdinaryAccountSees) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make accounts";
  TestAccounts accounts;
  ASSERT_TRUE(accounts.made()) << "the system's account tools failed";
  auto own = [&](const std::filesystem::path& p, const char* user, const char* group, mode_t mode) {
    ASSERT_EQ(::lchown(p.c_str(), accounts.uid(user), accounts.gid(group)), 0);
    if (!std::filesystem::is_symlink(p)) {
      ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    }
  };
  // A link at `at` to `to` belonging to `user` (nullptr: root).
  auto link = [&](const std::filesystem::path& to, const std::filesystem::path& at, const char* user) {
    std::filesystem::create_symlink(to, at);
    if (user) {
      ASSERT_EQ(::lchown(at.c_str(), accounts.uid(user), accounts.gid("bc")), 0);
    }
  };
  // The account's own folder, written by the account itself.
  auto private_folder = [&](const std::filesystem::path& real) { own(real, "a", "a", 0700); };
  // The account's folder `real`, and beside it `ws`, a link to it of `user` (nullptr: root).
  auto ws_linked_by = [&](const char* user) {
    return [&, user](const std::filesystem::path& real) {
      private_folder(real);
      link(real, real.parent_path() / "ws", user);
    };
  };
  // An empty file `name` in `folder` of the account, of `group` and `mode`.
  auto file = [&](const std::filesystem::path& folder, const char* name, const char* group, mode_t mode) {
    std::ofstream(folder / name).flush();
    own(folder / name, "a", group, mode);
  };
  const std::string colleague = accounts.name("c");
  const std::string shared_group = accounts.name("bc");
  // An access ACL; "C", "A" and "BC" in `text` stand for the test's accounts and groups.
  auto acl = [&](const std::filesystem::path& p, std::string text, acl_type_t type = ACL_TYPE_ACCESS) {
    const std::pair<std::string, std::string> names[] = {
        {":BC:", ":" + shared_group + ":"}, {":C:", ":" + colleague + ":"}, {":A:", ":" + accounts.name("a") + ":"}};
    for (const auto& [from, to] : names)
      for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    ASSERT_TRUE(set_acl(p, type, text)) << "the file system keeps no ACLs: " << text;
  };
  // The mend a refusal gives, run on `entry` (below the workspace folder `real`).
  auto run_mend = [](std::string command, const char* entry) {
    return [=](const std::filesystem::path& real) {
      ASSERT_EQ(std::system((command + " '" + (real / entry).string() + "'").c_str()), 0) << command;
    };
  };
  auto others = [](const char* mode, const char* private_mode) {
    return fmt::format(" 可被其他用户写入（权限 {}），请先执行 chmod {} 收紧权限{}", mode, private_mode, kNoPermissionsMend);
  };
  auto acl_writers = [](const std::string& entries, const std::string& names, bool one) {
    return fmt::format(" 的 ACL 允许其他用户写入（{}），请执行 setfacl -x {} 删去{}，或执行 chmod g-w 收回其写入权限", entries,
                       names, one ? "该项" : "这些项");
  };
  const std::string not_own = " 不属于当前用户，请改用自己的工作区文件夹";
  const std::string foreign_link = " 是其他用户的符号链接，请改用自己的工作区文件夹";
  // A refusal that names a link on the way; "@" stands for the folder that holds `real`.
  auto through = [](const char* link) {
    return std::string(" 的路径经过其他用户的符号链接 @/") + link + "，请改用自己的工作区文件夹";
  };
  // The account's database file, ledger.db in `folder` beside `real`, and workspace.db its link.
  auto database_in = [&](const char* folder) {
    return [&, folder](const std::filesystem::path& real) {
      private_folder(real);
      file(real.parent_path() / folder, "ledger.db", "a", 0600);
      link(real.parent_path() / folder / "ledger.db", real / "workspace.db", "a");
    };
  };
  auto not_own_database_folder = [](const std::string& folder) {
    return fmt::format(" 中的 workspace.db 所链接的数据库文件夹 @/{0} 不属于当前用户，请把数据库文件 @/{0}/ledger.db "
                       "连同旁边以它为名的日志文件移到自己的文件夹中，再让 workspace.db 指向新位置",
                       folder);
  };
  // As that refusal advises: the database moved into the workspace folder, and the link after it.
  auto move_database_from = [&](const char* folder) {
    return [&, folder](const std::filesystem::path& real) {
      std::filesystem::rename(real.parent_path() / folder / "ledger.db", real / "ledger.db");
      std::filesystem::remove(real / "workspace.db");
      std::filesystem::create_symlink("ledger.db", real / "workspace.db");
      ASSERT_EQ(::lchown((real / "workspace.db").c_str(), accounts.uid("a"), accounts.gid("a")), 0);
    };
  };
  struct Case {
    const char* name;
    const char* user;  // whom the program runs as
    const char* root;  // the workspace path to start with, below the folder that holds `real`
    // Sets up around the folder `real` (made by root).
    std::function<void(const std::filesystem::path& real)> make;
    std::string problem;  // after "工作区 <root>"; empty: it starts
    // Done after the refusal, as the refusal advises; the workspace then starts.
    std::function<void(const std::filesystem::path& real)> mend = nullptr;
    // The working folder to start in, below the folder that holds `real`; `root` is then relative.
    const char* working = nullptr;
    // Runs, as the account, between the first check and the making of the root.
    std::function<void(const std::filesystem::path& real)> race = nullptr;
  };
  const Case cases[] = {
      // Group write, by the mode bits.
      {"a folder made under umask 002, in the account's private group", "a", "real",
       [&](const auto& real) { own(real, "a", "a", 0775); },
       ""},
      {"a database the private group may write", "a", "real",
       [&](const auto& real) {
         private_folder(real);
         file(real, "workspace.db", "a", 0664);
       },
       ""},
      {"the primary group shared with another account", "b", "real",
       [&](const auto& real) { own(real, "b", "bc", 0775); },
       others("0775", "700")},
      {"the own group listing another member", "d", "real",
       [&](const auto& real) { own(real, "d", "d", 0775); },
       others("0775", "700")},
      {"a group that is not the account's primary one", "a", "real",
       [&](const auto& real) { own(real, "a", "bc", 0775); },
       others("0775", "700")},
      {"a database a shared group may write", "a", "real",
       [&](const auto& real) {
         private_folder(real);
         file(real, "workspace.db", "bc", 0660);
       },
       " 中的 workspace.db" + others("0660", "600")},
      {"a folder others may write, in the private group", "a", "real",
       [&](const auto& real) { own(real, "a", "a", 0707); },
       others("0707", "700")},

      // What an ACL grants.
      {"a 0775 folder of the private group whose ACL lets a colleague read, and the account and its group write", "a",
       "real",
       [&](const auto& real) {
         own(real, "a", "a", 0775);
         acl(real, "u::rwx,u:A:rwx,u:C:r-x,g::rwx,g:A:rwx,m::rwx,o::r-x");
       },
       ""},
      {"a folder whose ACL lets another account write", "a", "real",
       [&](const auto& real) {
         private_folder(real);
         acl(real, "u::rwx,u:C:rwx,g::---,m::rwx,o::---");
       },
       acl_writers("user:" + colleague + ":rwx", "u:" + colleague, true), run_mend("setfacl -x u:" + colleague, ".")},
      {"a folder whose ACL lets another account and a shared group write", "a", "real",
       [&](const auto& real) {
         private_folder(real);
         acl(real, "u::rwx,u:C:rwx,g::r-x,g:BC:-wx,m::rwx,o::---");
       },
       acl_writers("user:" + colleague + ":rwx、group:" + shared_group + ":-wx", "u:" + colleague + ",g:" + shared_group, false),
       run_mend("setfacl -x u:" + colleague + ",g:" + shared_group, ".")},
      {"a database whose ACL lets a shared group write", "a", "real",
       [&](const auto& real) {
         private_folder(real);
         file(real, "workspace.db", "a", 0600);
         acl(real / "workspace.db", "u::rw-,g::---,g:BC:rw-,m::rw-,o::---");
       },
       " 中的 workspace.db" + acl_writers("group:" + shared_group + ":rw-", "g:" + shared_group, true),
       run_mend("chmod g-w", "workspace.db")},
      {"a folder of a shared group whose ACL lets that group write", "a", "real",
       [&](const auto& real) {
         own(real, "a", "bc", 0770);
         acl(real, "u::rwx,u:C:r-x,g::rwx,m::rwx,o::---");
       },
       others("0770", "700"), run_mend("chmod 700", ".")},
      {"a folder made under umask 002 where a default ACL names another account", "a", "real",
       [&](const auto& real) {
         const std::filesystem::path home = real.parent_path();
         std::filesystem::remove(real);
         own(home, "a", "a", 0755);
         acl(home, "u::rwx,u:C:rwx,g::---,m::rwx,o::---", ACL_TYPE_DEFAULT);
         EXPECT_EQ(accounts.run_as("a", [&] {
           ::umask(002);
           return ::mkdir(real.c_str(), 0777) == 0 ? "" : "mkdir failed";
         }),
                   "");
       },
       acl_writers("user:" + colleague + ":rwx", "u:" + colleague, true), run_mend("chmod g-w", ".")},

      // Links, and the way to the folder.
      {"a link of root", "a", "ws",
       ws_linked_by(nullptr),
       ""},
      {"a link of the account's own", "a", "ws",
       [&](const auto& real) {
         private_folder(real);
         link("real", real.parent_path() / "ws", "a");
       },
       ""},
      {"links of root and of the account on the way", "a", "up/ws/.",
       [&](const auto& real) {
         private_folder(real);
         link(real.parent_path(), real.parent_path() / "up", nullptr);
         link("up/real", real.parent_path() / "ws", "a");
       },
       ""},
      {"a link of another account", "a", "ws",
       ws_linked_by("c"),
       foreign_link},
      {"a link of another account, followed by '.'", "a", "ws/.",
       ws_linked_by("c"),
       through("ws")},
      {"a link of another account after a folder not made yet and '..'", "a", "new/../ws",
       ws_linked_by("c"),
       foreign_link},
      {"a link of another account in the middle of the path", "a", "proj/real",
       [&](const auto& real) {
         private_folder(real);
         link(real.parent_path(), real.parent_path() / "proj", "c");
       },
       through("proj")},
      {"the account's own link to a link of another account", "a", "ws",
       [&](const auto& real) {
         private_folder(real);
         link(real, real.parent_path() / "hop", "c");
         link("hop", real.parent_path() / "ws", "a");
       },
       through("hop")},
      {"a chain of links, another account's among them", "a", "ws",
       [&](const auto& real) {
         private_folder(real);
         link("real", real.parent_path() / "hop2", "c");
         link("hop2", real.parent_path() / "hop1", nullptr);
         link(real.parent_path() / "hop1", real.parent_path() / "ws", "a");
       },
       through("hop2")},
      {"a relative path from a working folder under a folder closed to the account", "a", "ws",
       [&](const auto& real) {
         const std::filesystem::path open = real.parent_path() / "closed" / "open";
         std::filesystem::create_directories(open);
         ASSERT_EQ(::chmod(open.parent_path().c_str(), 0700), 0);
         own(open, "c", "bc", 0777);
       },
       " 的路径中的 @/closed/open 无法查看（Permission denied (os error 13)），请改用自己的工作区文件夹", nullptr,
       "closed/open"},
      {"the account's own workspace folder at mode 000", "a", "real",
       [&](const auto& real) { own(real, "a", "a", 0); },
       " 不允许当前用户查看（权限 0000），请执行 chmod u+rwx @/real", run_mend("chmod u+rwx", ".")},
      {"a folder of the account's own at mode 000 on the way", "a", "my closed/ws",
       [&](const auto& real) {
         std::filesystem::create_directory(real.parent_path() / "my closed");
         own(real.parent_path() / "my closed", "a", "a", 0);
       },
       " 的路径中的文件夹 @/my closed 不允许当前用户查看（权限 0000），请执行 chmod u+rwx '@/my closed'",
       run_mend("chmod u+rwx", "../my closed")},
      {"a folder another account makes in a shared sticky folder after the first check", "a", "shared/ws",
       [&](const auto& real) {
         std::filesystem::create_directory(real.parent_path() / "shared");
         ASSERT_EQ(::chmod((real.parent_path() / "shared").c_str(), 01777), 0);
       },
       not_own, nullptr, nullptr,
       [&](const auto& real) {
         // As the other account would: made open to all. Only the saved root id can do it here.
         const std::filesystem::path ws = real.parent_path() / "shared" / "ws";
         if (::seteuid(0) == 0 && ::mkdir(ws.c_str(), 0777) == 0) {
           (void)!::chown(ws.c_str(), accounts.uid("c"), accounts.gid("bc"));
           (void)!::chmod(ws.c_str(), 0777);
         }
         (void)!::seteuid(accounts.uid("a"));
       }},

      // The database's folder and the logs SQLite applies to the database.
      {"a database linked into a folder others may write", "a", "real",
       [&](const auto& real) {
         private_folder(real);
         const std::filesystem::path open = real.parent_path() / "open";
         std::filesystem::create_directory(open);
         own(open, "a", "a", 0777);
         file(open, "ledger.db", "a", 0600);
         link(open / "ledger.db", real / "workspace.db", "a");
       },
       " 中的 workspace.db 所链接的数据库文件夹 @/open" + others("0777", "700"), run_mend("chmod 700", "../open")},
      {"a database linked into root's shared sticky folder", "a", "real",
       [&](const auto& real) {
         std::filesystem::create_directory(real.parent_path() / "shared");
         ASSERT_EQ(::chmod((real.parent_path() / "shared").c_str(), 01777), 0);
         database_in("shared")(real);
       },
       not_own_database_folder("shared"), move_database_from("shared")},
      {"a database linked into a team's folder that the account may write", "a", "real",
       [&](const auto& real) {
         std::filesystem::create_directory(real.parent_path() / "team");
         own(real.parent_path() / "team", "d", "d", 02770);
         database_in("team")(real);
       },
       not_own_database_folder("team"), move_database_from("team")},
      {"a log open to others beside the file the database is linked to, in the folder", "a", "real",
       [&](const auto& real) {
         private_folder(real);
         file(real, "ledger.db", "a", 0600);
         link("ledger.db", real / "workspace.db", "a");
         file(real, "ledger.db-wal", "a", 0666);
       },
       " 中的 ledger.db-wal" + others("0666", "600"), run_mend("chmod 600", "ledger.db-wal")},
      {"a write-ahead log of another account", "a", "real",
       [&](const auto& real) {
         put_stranger_log(real);
         private_folder(real);
         own(real / "workspace.db", "a", "a", 0600);
         own(real / "workspace.db-wal", "c", "bc", 0666);
       },
       " 中的 workspace.db-wal" + not_own},
      {"a shared-memory index others may write", "a", "real",
       [&](const auto& real) {
         put_stranger_log(real);
         private_folder(real);
         own(real / "workspace.db", "a", "a", 0600);
         own(real / "workspace.db-wal", "a", "a", 0600);
         file(real, "workspace.db-shm", "a", 0666);
       },
       " 中的 workspace.db-shm" + others("0666", "600"), run_mend("chmod 600", "workspace.db-shm")},
      {"a rollback journal a shared group may write", "a", "real",
       [&](const auto& real) {
         private_folder(real);
         file(real, "workspace.db", "a", 0600);
         file(real, "workspace.db-journal", "bc", 0660);
       },
       " 中的 workspace.db-journal" + others("0660", "600")},
      {"a write-ahead log that is another account's link", "a", "real",
       [&](const auto& real) {
         private_folder(real);
         file(real, "workspace.db", "a", 0600);
         file(real.parent_path(), "mine", "a", 0600);
         link(real.parent_path() / "mine", real / "workspace.db-wal", "c");
       },
       " 中的 workspace.db-wal" + foreign_link},
      {"a log of another account beside the file the database leads to", "a", "real",
       [&](const auto& real) {
         const std::filesystem::path elsewhere = real.parent_path() / "elsewhere";
         std::filesystem::create_directory(elsewhere);
         own(elsewhere, "a", "a", 0700);
         file(elsewhere, "ledger.db", "a", 0600);
         file(elsewhere, "ledger.db-journal", "a", 0600);
         own(elsewhere / "ledger.db-journal", "c", "bc", 0600);
         private_folder(real);
         link(elsewhere / "ledger.db", real / "workspace.db", "a");
       },
       " 中的 workspace.db 的日志 @/elsewhere/ledger.db-journal" + not_own},
      {"the account's own log, made under umask 002", "a", "real",
       [&](const auto& real) {
         put_stranger_log(real);
         own(real, "a", "a", 0775);
         own(real / "workspace.db", "a", "a", 0664);
         own(real / "workspace.db-wal", "a", "a", 0664);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::filesystem::path real = dir.path() / "real";
    std::filesystem::create_directory(real);
    c.make(real);
    const std::filesystem::path root = c.working ? std::filesystem::path(c.root) : dir.path() / c.root;
    // Everything under the test's folder: each entry's bytes, a link's target, "" for a folder.
    auto contents = [&] {
      std::map<std::string, std::string> found;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        found[std::filesystem::relative(entry.path(), dir.path())] =
            entry.is_symlink() ? "-> " + std::filesystem::read_symlink(entry.path()).string()
            : entry.is_regular_file() ? file_bytes(entry.path())
                                      : "";
      return found;
    };
    const auto before = contents();
    // Start-up's steps on the workspace, as the account: the check, the folders, the database.
    auto start = [&] {
      const std::filesystem::path was = std::filesystem::current_path();
      if (c.working) std::filesystem::current_path(dir.path() / c.working);
      std::string problem = accounts.run_as(c.user, [&] {
        std::function<void()> race;
        if (c.race) race = [&] { c.race(real); };
        Status s = create_workspace_folders(root, race);
        if (s.ok()) s = prepare_workspace_db(root);
        return s.ok() ? std::string() : s.error().display();
      });
      std::filesystem::current_path(was);
      return problem;
    };
    std::string problem = c.problem;
    for (size_t at; (at = problem.find('@')) != std::string::npos;) problem.replace(at, 1, dir.path().string());
    EXPECT_EQ(start(), problem.empty() ? "" : "文件操作失败：工作区 " + root.string() + problem);
    if (problem.empty()) {
      EXPECT_TRUE(std::filesystem::exists(real / "workspace.db"));
      EXPECT_EQ(start(), "") << "a second time";
    } else {
      // Nothing written anywhere: no folder made, no log applied; only what the race made is new.
      auto expected = before;
      if (c.race) expected[c.root] = "";
      EXPECT_EQ(contents(), expected);
    }
    if (c.mend) {
      c.mend(real);
      EXPECT_EQ(start(), "") << "after the mend";
    }
  }
  // The fixture's log adds its table once it is applied, as it is from the account's own file.
  TempDir dir;
  put_stranger_log(dir.path());
  EXPECT_TRUE(has_stranger_table(dir.path()));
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
