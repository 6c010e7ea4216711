/*
 * Tests install_update and download_release against the local HTTPS server. A pending release is
 * fetched in pieces with progress events, its minisign signature is checked with the configured
 * key, and only then is the program at app_.exe_ replaced, the old one kept as
 * keva-ledger.previous and a restart requested. Each fixture writes a fake old program into its
 * own temporary folder, and expect_untouched confirms that a refused or failed install left that
 * folder, the program and the restart list as they were.
 */
#include "updater/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "update_fixture.h"
#include "updater/download.h"
#include "updater/pubkey.h"
#include "updater/updater.h"
#include "util/base64.h"

namespace keva {
namespace {

using testing::Answer;
using testing::FakeApp;
using testing::FakeUpdateServer;

// The one reply for every signature failure: wrong content, key, key id, trusted comment or file
// format all give this same text.
const std::string kSignatureRefused =
    "安装包签名校验未通过，已拒绝安装。这意味着下载到的文件不是发布方签发的，请勿手工绕过；请把这条提示反馈给发布方";

std::string plain(const std::string& message) { return "err " + Json(message).dump(); }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> folder_entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  // Sorted so comparisons do not depend on directory iteration order.
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().native());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Only lines ended by '\n' are collected; a trailing fragment is dropped, so "a\nb" gives just
  // {"a"}.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// A signature text with line `index` (0-based) replaced.
std::string with_line(const std::string& sig, size_t index, const std::string& line) {
  // at throws when `index` is past the last line; the rebuilt text ends every line with '\n'.
  std::vector<std::string> lines = lines_of(sig);
  lines.at(index) = line;
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

class InstallUpdateTest : public ::testing::Test {
 protected:
  // other_key_ is a second, independent key pair for the wrong-key case.
  static void SetUpTestSuite() {
    key_ = new testing::MinisignKey();
    other_key_ = new testing::MinisignKey();
    certs_ = new testing::TestCertificates();
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_key_;
    delete certs_;
  }

  // Every member, including dir_ and old_program_ declared after app_, is initialized before the
  // body runs, so the body can use them; server_ comes before app_, so its port is ready for the
  // endpoint template.
  InstallUpdateTest() : app_(testing::updater_config({testing::endpoint_template(server_)}, key_->setting(), certs_->ca())) {
    app_.exe_ = dir_.path() / "keva-ledger";
    std::ofstream(app_.exe_, std::ios::binary) << old_program_;
    std::filesystem::permissions(app_.exe_, std::filesystem::perms(0755));
  }

  // Serves `file` and makes it the pending update with `signature` (a .minisig text).
  void pend(const std::string& file, const std::string& signature, bool with_length = true) {
    // Pieces of 1000 bytes: the 4500-byte new program arrives in five writes, one progress event
    // each.
    server_.on("/release", testing::serve_bytes(file, with_length, 1000));
    Release r;
    r.version = "0.2.0";
    r.current_version = "0.1.0";
    r.url = server_.url("/release");
    // The slot keeps the signature base64-encoded, the form a manifest's signature field carries.
    r.signature = encode_base64(signature);
    r.fetch.ca_file = certs_->ca();
    // Replaces any earlier pending update, so one test can pend several times.
    app_.slot.replace(PendingUpdate{r, false});
  }
  Answer install() { return testing::call_app(app_, "install_update"); }

  // The progress events' payloads, in order.
  std::vector<Json> progress() const {
    std::vector<Json> out;
    // Every recorded event must be a progress event; any other name fails the test.
    for (const auto& [name, payload] : app_.events()) {
      EXPECT_EQ(name, "update://progress");
      out.push_back(payload);
    }
    return out;
  }

  // Nothing was installed: the old program in place, alone, and no restart asked for.
  void expect_untouched() {
    EXPECT_EQ(read_file(app_.exe_), old_program_);
    // Just the program: no .previous file and no leftover download.
    EXPECT_EQ(folder_entries(dir_.path()), std::vector<std::string>{"keva-ledger"});
    EXPECT_TRUE(app_.restarts().empty());
  }

  static testing::MinisignKey* key_;
  static testing::MinisignKey* other_key_;
  static testing::TestCertificates* certs_;
  FakeUpdateServer server_{*certs_};
  FakeApp app_;
  testing::TempDir dir_;
  const std::string old_program_ = testing::fake_executable(3000, 'o');
  const std::string new_program_ = testing::fake_executable(4500, 'n');
};

testing::MinisignKey* InstallUpdateTest::key_ = nullptr;
testing::MinisignKey* InstallUpdateTest::other_key_ = nullptr;
testing::TestCertificates* InstallUpdateTest::certs_ = nullptr;

TEST_F(InstallUpdateTest, KeyThenPendingUpdateAreRequired) {
  FakeApp shipped(testing::updater_config({testing::endpoint_template(server_)}, "待生成公钥", certs_->ca()));
  EXPECT_EQ(testing::call_app(shipped, "install_update").text(), plain(kPubkeyUnusable));
  EXPECT_EQ(install().text(), plain("没有待安装的更新，请先点「检查更新」"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(InstallUpdateTest, VerifiedReleaseReplacesTheProgramAndRestartsIt) {
  pend(new_program_, key_->sign(new_program_));
  EXPECT_EQ(install().text(), "ok null");

  std::vector<Json> events = progress();
  ASSERT_EQ(events.size(), 5u);  // one per piece of 1000 bytes
  for (size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(events[i].dump(), Json({{"downloaded", std::min<size_t>(1000 * (i + 1), 4500)}, {"total", 4500}}).dump());
  // The last request is the release download, which asks for binary content.
  EXPECT_EQ(server_.requests().back().accept, "application/octet-stream");

  EXPECT_EQ(read_file(app_.exe_), new_program_);
  // The old bytes are kept beside the new program under the .previous name.
  EXPECT_EQ(read_file(dir_.path() / "keva-ledger.previous"), old_program_);
  // The replaced program keeps mode 0755.
  EXPECT_EQ(std::filesystem::status(app_.exe_).permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(folder_entries(dir_.path()), (std::vector<std::string>{"keva-ledger", "keva-ledger.previous"}));
  EXPECT_EQ(app_.restarts(), std::vector<std::filesystem::path>{app_.exe_});
  EXPECT_TRUE(app_.slot.copy());  // installing leaves the pending update in place

  // An install that ends after the restart was asked for replaces nothing more: the old program
  // stays the one kept beside the new.
  const std::string later = testing::fake_executable(4000, 'l');
  pend(later, key_->sign(later));
  EXPECT_EQ(install().text(), "ok null");
  EXPECT_EQ(read_file(app_.exe_), new_program_);
  EXPECT_EQ(read_file(dir_.path() / "keva-ledger.previous"), old_program_);
  EXPECT_EQ(app_.restarts().size(), 1u);
}

TEST_F(InstallUpdateTest, LegacySignatureAndNoContentLength) {
  // true makes minisign write a legacy signature (-l); false serves the file chunked, without a
  // Content-Length.
  pend(new_program_, key_->sign(new_program_, true), false);
  EXPECT_EQ(install().text(), "ok null");
  std::vector<Json> events = progress();
  ASSERT_FALSE(events.empty());
  // Without a length every event has a null total, while downloaded still reaches the full 4500.
  for (const Json& e : events) EXPECT_TRUE(e["total"].is_null());
  EXPECT_EQ(events.back()["downloaded"], 4500);
  EXPECT_EQ(read_file(app_.exe_), new_program_);
}

TEST_F(InstallUpdateTest, BadSignaturesAreRefusedAfterTheWholeDownload) {
  const std::string good = key_->sign(new_program_);
  std::string flipped = new_program_;
  // Flips one bit in byte 2000 of the served file, so a signature over the original bytes no
  // longer matches.
  flipped[2000] ^= 1;
  std::string other_id = *decode_base64_strict(lines_of(good).at(1));
  other_id[2] ^= 1;
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
  };
  const Case cases[] = {
      {"a flipped byte", flipped, good},
      {"another key", new_program_, other_key_->sign(new_program_)},
      {"another key id", new_program_, with_line(good, 1, encode_base64(other_id))},
      {"an altered trusted comment", new_program_, with_line(good, 2, "trusted comment: version:9.9.9")},
      {"a legacy signature over other bytes", new_program_, key_->sign(flipped, true)},
      {"not a signature file", new_program_, "untrusted comment: x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pend(c.served, c.signature);
    const size_t before = app_.events().size();
    EXPECT_EQ(install().text(), plain(kSignatureRefused));
    std::vector<Json> events = progress();
    // Five new events ending at 4500 show the whole file was downloaded before the signature was
    // refused.
    ASSERT_EQ(events.size(), before + 5);
    EXPECT_EQ(events.back()["downloaded"], 4500);
    expect_untouched();
  }
}

TEST_F(InstallUpdateTest, FailuresBeforeTheSwapLeaveEverythingInPlace) {
  // Has no ELF header, so it is signed correctly but is no program.
  const std::string text_file(5000, 't');
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string reply_prefix;
  };
  const Case cases[] = {
      {"download status", [&] { pend(new_program_, key_->sign(new_program_)); server_.on("/release", testing::serve_status(404)); },
       plain("下载更新失败，请检查网络后重试（Download request failed with status: 404 Not Found）")},
      {"signed but no program", [&] { pend(text_file, key_->sign(text_file)); }, "err \"更新失败："},
      {"folder of another user",
       [&] {
         pend(new_program_, key_->sign(new_program_));
         // Gives the folder to another owner; chown to another user needs privilege, so the
         // assertion fails when the test runs unprivileged.
         ASSERT_EQ(chown(dir_.path().c_str(), 65534, 65534), 0);
       },
       "err \"更新失败：程序所在的文件夹 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Answer a = install();
    EXPECT_TRUE(a.text().starts_with(c.reply_prefix)) << a.text();
    expect_untouched();
  }
}

// Calls download_release directly with a cap of 4000, below the 4500-byte program; it must be
// refused with and without a Content-Length.
TEST_F(InstallUpdateTest, DownloadIsCappedAndStallsEnd) {
  Release r;
  r.url = server_.url("/release");
  r.fetch.ca_file = certs_->ca();
  // One second without data ends the download; the server below stalls for 2.5 seconds.
  r.fetch.timeout = std::chrono::seconds(1);
  for (bool with_length : {true, false}) {
    SCOPED_TRACE(with_length);
    server_.on("/release", testing::serve_bytes(new_program_, with_length, 1000));
    Result<std::string> capped = download_release(app_, r, 4000);
    ASSERT_FALSE(capped.ok());
    EXPECT_TRUE(capped.error().display().starts_with("更新失败：更新文件超过")) << capped.error().display();
  }
  server_.on("/release", [](const auto&, httplib::Response& res) {
    res.set_content_provider(10000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
      // Sends 3 of the announced 10000 bytes, then sleeps past the timeout and returns false, so
      // the client sees a stall reported as a connection failure.
      if (offset == 0) return sink.write("abc", 3);
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      return false;
    });
  });
  Result<std::string> stalled = download_release(app_, r);
  ASSERT_FALSE(stalled.ok());
  EXPECT_TRUE(stalled.error().display().starts_with("连不上更新服务器，请检查网络后重试（")) << stalled.error().display();
}

}  // namespace
}  // namespace keva
