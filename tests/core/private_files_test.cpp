/*
 * Checks that what the program creates is owner-only: 0700 for folders and 0600 for files.
 * not_private_under collects any exception across a whole tree. Tests set the process umask with
 * ScopedUmask and drive real commands through testing::call against a workspace prepared by
 * create_workspace_folders and prepare_workspace_db. They also cover a folder that already existed
 * and a launched opener, which must start with the user's umask.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "assistant/session_file.h"
#include "setup.h"
#include "shell/browser.h"
#include "stub_program.h"
#include "test_support.h"
#include "workspace_db.h"

namespace keva {
namespace {

using testing::TempDir;

// Sets the process umask while it lives.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor puts back. The mask is process-wide, so
  // it applies to every thread while the object lives.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Every folder and file under `top` with a mode other than 0700 / 0600, as "path mode" lines.
std::vector<std::string> not_private_under(const std::filesystem::path& top) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
    // Folders are expected at 0700 and every other entry at 0600. Each mismatch becomes a relative
    // path plus the mode in decimal, so 0644 shows as 420.
    const mode_t want = entry.is_directory() ? 0700 : 0600;
    if (mode_t mode = mode_of(entry.path()); mode != want)
      found.push_back(std::filesystem::relative(entry.path(), top).string() + " " + std::to_string(mode));
  }
  return found;
}

Json call_ok(const Services& services, const std::string& name, const Json& args) {
  testing::Answer a = testing::call(services, name, args);
  // On failure a null Json is returned, so later indexing still runs after the failed expectation.
  EXPECT_TRUE(a.ok) << name << " -> " << a.json;
  return a.ok ? a.value() : Json();
}

TEST(PrivateFilesTest, EverythingTheProgramWritesIsOwnerOnlyUnderAUsualUmask) {
  ScopedUmask usual(022);
  testing::StubProgram opener("xdg-open");
  TempDir dir;
  TempDir sources;
  // top does not exist yet and sits two levels above the workspace, so the check also covers the
  // parent folders that have to be made.
  const std::filesystem::path top = dir.path() / "new";
  const std::filesystem::path root = top / "parent" / "ws";
  ASSERT_TRUE(create_workspace_folders(root).ok());
  ASSERT_TRUE(prepare_workspace_db(root).ok());
  AppState state(root);
  Services services{&state, nullptr};

  const std::filesystem::path source = sources.path() / "起诉状.pdf";
  std::ofstream(source) << "%PDF-1.7";
  const Json created = call_ok(services, "case_create", {{"input", {{"title", "甲诉乙"}}}});
  const Json archived =
      call_ok(services, "material_archive", {{"input", {{"caseId", created["id"]}, {"paths", {source.string()}}}}});
  ASSERT_EQ(archived.size(), 1u);
  // A relocation writes the copy anew.
  std::filesystem::remove(root / archived[0]["storedPath"].get<std::string>());
  call_ok(services, "material_relocate", {{"materialId", archived[0]["id"]}, {"newPath", source.string()}});
  // The exports folder is removed so that report_export has to create it again.
  std::filesystem::remove_all(root / "exports");
  const Json saved = call_ok(services, "report_save",
                             {{"input",
                               {{"caseId", created["id"]},
                                {"kind", "work_log"},
                                {"title", "办案日志"},
                                {"periodStart", "2025-03-01T00:00:00Z"},
                                {"periodEnd", "2025-03-31T00:00:00Z"},
                                {"body", "正文"}}}});
  for (const char* format : {"markdown", "docx"})
    call_ok(services, "report_export", {{"deliverableId", saved["id"]}, {"format", format}});
  ASSERT_TRUE(save_moya_session(root, MoyaSession{"token", "13800000000", "张", 5, "2025-03-01T00:00:00Z"}).ok());

  // The database with its journal files, while a connection has them open.
  Db db = *open_workspace_db(root);
  ASSERT_TRUE(db.exec("CREATE TABLE probe (x); INSERT INTO probe VALUES (1)").ok());
  // The -wal and -shm files exist only while a connection is open, so the scan runs with db still
  // alive.
  EXPECT_TRUE(std::filesystem::exists(root / "workspace.db-wal"));
  EXPECT_TRUE(std::filesystem::exists(root / "workspace.db-shm"));
  EXPECT_EQ(not_private_under(top), std::vector<std::string>{});
  EXPECT_EQ(mode_of(top), 0700u);
}

TEST(PrivateFilesTest, TheDataFolderAndTheParentsMadeForItArePrivateUnderAnyUmask) {
  // With umask 0 nothing masks the modes, so the 0700 and 0600 results cannot come from the umask.
  ScopedUmask none(0);
  TempDir dir;
  const std::filesystem::path top = dir.path() / "new";
  // The browser profile in the application's data folder, with the workspace elsewhere.
  ASSERT_TRUE(shell::make_private_dir(top / "data" / "com.vellomark.keva" / "webview").ok());
  ASSERT_TRUE(create_workspace_folders(top / "elsewhere" / "ws").ok());
  EXPECT_EQ(not_private_under(top), std::vector<std::string>{});
  EXPECT_EQ(mode_of(top), 0700u);
}

TEST(PrivateFilesTest, AFolderThatExistsKeepsItsMode) {
  ScopedUmask usual(022);
  TempDir dir;
  // The existing root keeps its 0755. Only folders created inside it, such as attachments, are
  // made 0700.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_TRUE(create_workspace_folders(dir.path()).ok());
  EXPECT_EQ(mode_of(dir.path()), 0755u);
  EXPECT_EQ(mode_of(dir.path() / "attachments"), 0700u);
}

TEST(PrivateFilesTest, TheOpenerStartsWithTheUsersUmask) {
  ScopedUmask usual(022);
  TempDir dir;
  ASSERT_TRUE(create_workspace_folders(dir.path()).ok());
  AppState state(dir.path());
  Services services{&state, nullptr};
  const std::filesystem::path log = dir.path() / "umask.log";
  TempDir bin;
  const std::string old_path = std::getenv("PATH");
  // The stub writes to a .part file and then renames it, so a poll never reads a half-written log.
  std::ofstream(bin.path() / "xdg-open") << "#!/bin/sh\numask > " << log << ".part && mv " << log << ".part " << log
                                         << "\n";
  std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
  setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);
  call_ok(services, "workspace_open", {{"kind", "workspace"}});
  setenv("PATH", old_path.c_str(), 1);
  // The opener runs without being waited on, so the test polls up to 500 times at 10 ms, about
  // five seconds. The expected 0022 shows the child got the user's umask, not the program's.
  for (int i = 0; i < 500 && !std::filesystem::exists(log); ++i) usleep(10000);
  std::ifstream in(log);
  std::string mask;
  in >> mask;
  EXPECT_EQ(mask, "0022");
}

}  // namespace
}  // namespace keva
