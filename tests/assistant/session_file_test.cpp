/*
 * Exercises the assistant session file: save_moya_session writes a MoyaSession as indented JSON to
 * session.json inside an assistant folder under the given root, load_moya_session reads it back,
 * and remove_moya_session_file deletes it. Each test starts from its own empty TempDir. Before
 * calling the real functions, a test may plant links, pipes, folders or raw text at the paths
 * session_file_path points to. The checks cover the exact bytes written, the owner-only modes, the
 * refusal to go through symbolic links at the folder or the file, and which unusable texts loading
 * keeps and which it deletes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "assistant/session_file.h"
#include "test_support.h"

namespace keva {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Reads the whole file as raw bytes so comparisons see the exact text, newlines and UTF-8
// included. A missing file gives an empty string, because the failed stream yields no characters.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the parent folders first so a case can plant text at the session path in a fresh
// TempDir. Binary mode keeps odd bytes, such as the 0xFF and byte-order-mark cases, as written.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// lstat reports a link's own mode rather than its target's. The mask keeps only permission and
// special bits, so the result compares directly against 0600 or 0700.
mode_t mode_of(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The token holds quotes and the nickname ends in a newline, so the expected file text must show
// them escaped as \" and \n. The nickname's non-ASCII letters are written unescaped.
const MoyaSession kSession{"tok-\"1\"", "13800138000", "张律师\n", 25, "2025-01-31T08:30:00.000Z"};

TEST(SessionFile, WrittenPrivatelyInItsLayoutAndReadBack) {
  TempDir dir;
  ASSERT_TRUE(save_moya_session(dir.path(), kSession).ok());
  const fs::path file = session_file_path(dir.path());
  // The layout is fixed: two-space indentation, members in the order token, phone, nickname,
  // points, updatedAt, and no newline after the closing brace.
  EXPECT_EQ(read_text(file),
            "{\n  \"token\": \"tok-\\\"1\\\"\",\n  \"phone\": \"13800138000\",\n  \"nickname\": \"张律师\\n\",\n"
            "  \"points\": 25,\n  \"updatedAt\": \"2025-01-31T08:30:00.000Z\"\n}");
  // The assistant folder must come out 0700 and the session file 0600.
  EXPECT_EQ(mode_of(dir.path() / "assistant"), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  std::optional<MoyaSession> back = load_moya_session(dir.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->token, kSession.token);
  EXPECT_EQ(back->nickname, kSession.nickname);
  EXPECT_EQ(back->points, 25);

  // With points cleared, the member is still written, as null rather than dropped, and it loads
  // back as an empty optional.
  MoyaSession none = kSession;
  none.points.reset();
  ASSERT_TRUE(save_moya_session(dir.path(), none).ok());
  EXPECT_NE(read_text(file).find("\"points\": null,"), std::string::npos);
  EXPECT_EQ(load_moya_session(dir.path())->points, std::nullopt);
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "assistant"), {}), 1);
}

TEST(SessionFile, NeverWrittenThroughALink) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim.txt";
  write_text(victim, "keep");
  fs::create_directories(dir.path() / "assistant");
  // A link already at the file path is replaced rather than followed. The save succeeds, the
  // target still reads keep, and a regular file takes the link's place.
  fs::create_symlink(victim, session_file_path(dir.path()));
  ASSERT_TRUE(save_moya_session(dir.path(), kSession).ok());
  EXPECT_EQ(read_text(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(session_file_path(dir.path())));

  // A link in the folder's place, to a folder, to a file or to nothing, is refused as a link.
  for (const char* target : {"elsewhere", "victim.txt", "missing"}) {
    SCOPED_TRACE(target);
    TempDir other;
    fs::create_directories(other.path() / "elsewhere");
    write_text(other.path() / "victim.txt", "keep");
    fs::create_symlink(other.path() / target, other.path() / "assistant");
    // Unlike a link at the file, a link at the folder makes the save fail, with the io code and a
    // message that names the folder path.
    Result<void> linked = save_moya_session(other.path(), kSession);
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().code(), std::string("io"));
    EXPECT_EQ(linked.error().display(),
              "文件操作失败：助手文件夹 " + (other.path() / "assistant").native() + " 是符号链接，不会经由它保存登录信息");
    // Nothing may be created through the folder link: the target folder stays empty, the target
    // file keeps its text, and the dangling target does not come into existence.
    EXPECT_TRUE(fs::is_empty(other.path() / "elsewhere"));
    EXPECT_EQ(read_text(other.path() / "victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(other.path() / "missing"));
  }
}

TEST(SessionFile, NeverReadOrRemovedThroughALink) {
  // The good text has no points, which loading accepts, so any refusal below can only come from
  // the link.
  const std::string good = R"({"token":"t","phone":"p","nickname":"n","updatedAt":"u"})";
  // A link at the file: nobody is logged in, and the link stays.
  TempDir dir;
  write_text(dir.path() / "saved.json", good);
  fs::create_directories(dir.path() / "assistant");
  fs::create_symlink(dir.path() / "saved.json", session_file_path(dir.path()));
  EXPECT_FALSE(load_moya_session(dir.path()));
  EXPECT_TRUE(fs::is_symlink(session_file_path(dir.path())));
  EXPECT_EQ(read_text(dir.path() / "saved.json"), good);

  // A link in the folder's place: whatever lies behind it is neither read, deleted nor removed.
  for (const std::string& text : {good, std::string("not a session")}) {
    SCOPED_TRACE(text);
    TempDir other;
    write_text(other.path() / "elsewhere" / "session.json", text);
    fs::create_symlink(other.path() / "elsewhere", other.path() / "assistant");
    EXPECT_FALSE(load_moya_session(other.path()));
    // Removal reports success but leaves the file behind the folder link untouched. The loop uses
    // both a valid and an invalid text, because loading would otherwise delete an invalid file it
    // reached.
    EXPECT_TRUE(remove_moya_session_file(other.path()).ok());
    EXPECT_EQ(read_text(other.path() / "elsewhere" / "session.json"), text);
  }
}

// Each case writes raw text at the session path, then records two things: whether a session loads,
// and whether the file still exists afterwards. Text that is not UTF-8 is kept although it does
// not load. Empty, blank, malformed, mistyped, top-level-duplicate or 100,000-deep text is
// deleted. A duplicate nested inside an extra member is tolerated. A token made only of white
// space (a space and U+3000) is refused. 9223372036854775808 is 2^63, one past the largest int64.
TEST(SessionFile, LoadingKeepsWhatItCannotReadAndDeletesWhatIsInvalid) {
  const std::string good = R"({"token":"t","phone":"p","nickname":"n","points":3,"updatedAt":"u"})";
  struct Case {
    const char* name;
    std::string text;
    bool loads;
    bool stays;
  };
  const Case cases[] = {
      {"valid", good, true, true},
      {"extra member, points null", R"({"token":" t ","phone":"","nickname":"","points":null,"updatedAt":"","x":[1]})",
       true, true},
      {"no points", R"({"token":"t","phone":"p","nickname":"n","updatedAt":"u"})", true, true},
      {"not UTF-8", "{\"token\":\"t\xff\",\"phone\":\"p\",\"nickname\":\"n\",\"updatedAt\":\"u\"}", false, true},
      {"empty", "", false, false},
      {"blank", " \n ", false, false},
      {"member twice", R"({"token":"t","token":"t","phone":"p","nickname":"n","updatedAt":"u"})", false, false},
      {"points 5.0", R"({"token":"t","phone":"p","nickname":"n","points":5.0,"updatedAt":"u"})", false, false},
      {"points as text", R"({"token":"t","phone":"p","nickname":"n","points":"5","updatedAt":"u"})", false, false},
      {"points too large", R"({"token":"t","phone":"p","nickname":"n","points":9223372036854775808,"updatedAt":"u"})",
       false, false},
      {"trailing text", good + " x", false, false},
      {"trailing white space", good + " \n", true, true},
      {"blank token", R"({"token":" \u3000","phone":"p","nickname":"n","updatedAt":"u"})", false, false},
      {"nickname missing", R"({"token":"t","phone":"p","updatedAt":"u"})", false, false},
      {"phone not text", R"({"token":"t","phone":138,"nickname":"n","updatedAt":"u"})", false, false},
      {"array", "[]", false, false},
      {"a member given twice deeper down", R"({"x":{"a":1,"a":2},"token":"t","phone":"p","nickname":"n","updatedAt":"u"})",
       true, true},
      {"byte-order mark", "\xEF\xBB\xBF" + good, true, true},
      {"an extra member 100 deep", R"({"x":)" + testing::nested_arrays(100) + "," + good.substr(1), true, true},
      {"an extra member 100,000 deep", R"({"x":)" + testing::nested_arrays(100000) + "," + good.substr(1), false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path file = session_file_path(dir.path());
    write_text(file, c.text);
    std::optional<MoyaSession> session = load_moya_session(dir.path());
    EXPECT_EQ(session.has_value(), c.loads);
    EXPECT_EQ(fs::exists(file), c.stays);
  }
  // With no file at all, and with a folder in the file's place, loading returns nothing. The
  // folder is left standing rather than deleted.
  TempDir dir;
  EXPECT_FALSE(load_moya_session(dir.path()));
  fs::create_directories(session_file_path(dir.path()));
  EXPECT_FALSE(load_moya_session(dir.path()));
  EXPECT_TRUE(fs::is_directory(session_file_path(dir.path())));
  // A pipe of that name is not waited on.
  TempDir piped;
  fs::create_directories(piped.path() / "assistant");
  // The fifo has no writer, so a blocking open would hang the test. Loading must return empty at
  // once and leave the fifo in place.
  ASSERT_EQ(mkfifo(session_file_path(piped.path()).c_str(), 0600), 0);
  EXPECT_FALSE(load_moya_session(piped.path()));
  EXPECT_TRUE(fs::is_fifo(session_file_path(piped.path())));
}

// Surrounding spaces in every text, and a negative points value, come back exactly as stored. Only
// a token that is nothing but white space is refused.
TEST(SessionFile, LoadedTextsStayAsStored) {
  TempDir dir;
  write_text(session_file_path(dir.path()),
             R"({"token":" t ","phone":" 138 ","nickname":" n ","points":-2,"updatedAt":" u "})");
  std::optional<MoyaSession> s = load_moya_session(dir.path());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->token, " t ");
  EXPECT_EQ(s->phone, " 138 ");
  EXPECT_EQ(s->points, -2);
  EXPECT_EQ(s->updated_at, " u ");
}

}  // namespace
}  // namespace keva
