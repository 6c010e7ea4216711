// Archiving, relocation and export on a disk that runs out of space: Io with the system's text, no
// partial file, no row, and the next request works once there is room again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstring>
#include <fstream>

#include "material_fixture.h"

namespace keva {
namespace {

using testing::TempDir;

// A tmpfs of `bytes` mounted on a fresh folder for the test's life (only root may mount).
class SmallDisk {
 public:
  // The mount is attempted in the constructor. A failure only leaves mounted_ false, so the
  // fixture can skip instead of crashing.
  explicit SmallDisk(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH lets the unmount succeed even while a file on the disk is still open.
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the mount (for example, when not running as root) the test is skipped rather than
    // failed.
    if (!disk_.mounted()) GTEST_SKIP() << "a small tmpfs needs root: " << std::strerror(errno);
    // The workspace folders and database live on the small disk itself, so every write a request
    // makes counts against its limit.
    ASSERT_TRUE(create_workspace_folders(root()).ok());
    ASSERT_TRUE(prepare_workspace_db(root()).ok());
    Db db = *open_workspace_db(root());
    ASSERT_TRUE(db.exec("INSERT INTO cases (id, title, status, created_at, updated_at) "
                        "VALUES ('c1', '张三诉李四', 'active', 't', 't')")
                    .ok());
  }

  const std::filesystem::path& root() const { return disk_.path(); }
  testing::Answer call(const std::string& name, const Json& args) { return testing::call(services_, name, args); }

  // A file of `bytes` outside the small disk.
  std::string source(const std::string& name, size_t bytes) {
    const std::filesystem::path p = sources_.path() / name;
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    return p.string();
  }

  // Fills the disk, then frees `headroom` bytes of the filler again.
  void fill_disk(size_t headroom) {
    // The loop writes 64 KiB blocks until write stops returning bytes. errno must be ENOSPC so
    // that another failure is not mistaken for a full disk.
    UniqueFd fd(::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::string block(64 * 1024, '\0');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd.get(), block.data(), block.size())) > 0;) size += n;
    ASSERT_EQ(errno, ENOSPC);
    // Shrinks the filler to give back headroom bytes. With 1900 KiB written and 128 KiB headroom
    // it becomes 1772 KiB; if less than the headroom was written, it becomes empty.
    ASSERT_EQ(::ftruncate(fd.get(), size > off_t(headroom) ? size - off_t(headroom) : 0), 0);
  }
  std::filesystem::path filler() const { return root() / "filler"; }

  void expect_out_of_space(const testing::Answer& a) {
    EXPECT_FALSE(a.ok);
    const Json e = Json::parse(a.json);
    EXPECT_EQ(e["code"], "io") << a.json;
    // The message must be exactly io_error's display text for ENOSPC, not a generic failure.
    EXPECT_EQ(e["message"], io_error(ENOSPC).display()) << a.json;
  }
  std::vector<std::string> staged_files() const { return testing::files_under(root() / "recovery" / "staging"); }

  // 2 << 20 is 2 MiB. disk_ is declared before state_, so the mount already exists when AppState
  // is built on its path.
  SmallDisk disk_{2 << 20};
  TempDir sources_;
  AppState state_{disk_.path()};
  Services services_{&state_, nullptr};
};

TEST_F(FullDiskTest, AnArchiveThatRunsOutOfSpaceLeavesNothing) {
  // 1 MiB plus 1.5 MiB (3 << 19) cannot both fit in 2 MiB, so the batch runs out of space partway
  // through and must undo what it already wrote.
  const std::string first = source("起诉状.pdf", 1 << 20);
  const std::string second = source("证据.pdf", 3 << 19);
  expect_out_of_space(call("material_archive", {{"input", {{"caseId", "c1"}, {"paths", {first, second}}}}}));
  EXPECT_EQ(staged_files(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(root() / "attachments" / "c1"));
  EXPECT_EQ(*open_workspace_db(root())->query_int("SELECT COUNT(*) FROM materials"), 0);

  // Archiving only the first file now fits, which shows the failed batch gave its space back.
  testing::Answer next = call("material_archive", {{"input", {{"caseId", "c1"}, {"paths", {first}}}}});
  ASSERT_TRUE(next.ok) << next.json;
  EXPECT_EQ(testing::read_file(root() / next.value()[0]["storedPath"].get<std::string>()), std::string(1 << 20, 'x'));
}

TEST_F(FullDiskTest, ARelocationThatRunsOutOfSpaceKeepsTheCopyAndTheRow) {
  const std::string original = source("合同.pdf", 512 << 10);
  testing::Answer archived = call("material_archive", {{"input", {{"caseId", "c1"}, {"paths", {original}}}}});
  ASSERT_TRUE(archived.ok) << archived.json;
  const Json before = archived.value()[0];
  const std::string id = before["id"];
  const std::filesystem::path copy = root() / before["storedPath"].get<std::string>();

  // Room for the database's journal, not for the copy.
  fill_disk(128 << 10);
  // Relocating from the original keeps the hash matching, so lack of space is the only reason left
  // to refuse.
  expect_out_of_space(call("material_relocate", {{"materialId", id}, {"newPath", original}}));
  EXPECT_EQ(staged_files(), std::vector<std::string>{});
  EXPECT_EQ(testing::read_file(copy), std::string(512 << 10, 'x'));
  testing::Answer row = call("material_list", {{"filter", {{"caseId", "c1"}}}});
  ASSERT_TRUE(row.ok) << row.json;
  // The row dumps exactly as before, so neither its status nor lastCheckedAt moved.
  EXPECT_EQ(row.value()[0].dump(), before.dump());

  // Once the filler is gone, the same request succeeds and still leaves staging empty.
  std::filesystem::remove(filler());
  testing::Answer next = call("material_relocate", {{"materialId", id}, {"newPath", original}});
  ASSERT_TRUE(next.ok) << next.json;
  EXPECT_EQ(staged_files(), std::vector<std::string>{});
}

TEST_F(FullDiskTest, AnExportThatRunsOutOfSpaceLeavesNoFile) {
  // A 256 KiB body makes the exported file larger than the 128 KiB that fill_disk leaves free.
  testing::Answer saved = call("report_save", {{"input",
                                                {{"caseId", "c1"},
                                                 {"kind", "work_log"},
                                                 {"title", "办案日志"},
                                                 {"periodStart", "2025-03-01T00:00:00Z"},
                                                 {"periodEnd", "2025-03-31T00:00:00Z"},
                                                 {"body", std::string(256 << 10, 'x')}}}});
  ASSERT_TRUE(saved.ok) << saved.json;
  const Json id = saved.value()["id"];

  fill_disk(128 << 10);
  expect_out_of_space(call("report_export", {{"deliverableId", id}, {"format", "markdown"}}));
  EXPECT_EQ(testing::files_under(root() / "exports"), std::vector<std::string>{});
  testing::Answer row = call("report_get", {{"deliverableId", id}});
  ASSERT_TRUE(row.ok) << row.json;
  // A failed export records no exportPath on the deliverable.
  EXPECT_TRUE(row.value()["exportPath"].is_null());

  std::filesystem::remove(filler());
  testing::Answer next = call("report_export", {{"deliverableId", id}, {"format", "markdown"}});
  ASSERT_TRUE(next.ok) << next.json;
  EXPECT_EQ(testing::files_under(root() / "exports").size(), 1u);
}

}  // namespace
}  // namespace keva
