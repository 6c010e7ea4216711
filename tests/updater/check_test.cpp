/*
 * Tests check_update end to end against a local HTTPS server with a throwaway CA and minisign key.
 * The pubkey setting is vetted before any request, the filled endpoint template is fetched, the
 * manifest's version is compared with 0.1.0, and the pending-update slot is set, kept or cleared.
 * Replies are compared as whole texts, so message wording and JSON key order are part of what is
 * checked. The parsing of a "[force]" marker in release notes is tested on its own.
 */
#include "updater/check.h"

#include <gtest/gtest.h>

#include "update_fixture.h"
#include "updater/manifest.h"
#include "updater/pubkey.h"
#include "updater/updater.h"

namespace keva {
namespace {

using testing::Answer;
using testing::FakeApp;
using testing::FakeUpdateServer;

// Expected reply of a rejection whose payload is a bare JSON string, in the "err <json>" form of
// Answer::text.
std::string plain(const std::string& message) { return "err " + Json(message).dump(); }

class UpdateCheckTest : public ::testing::Test {
 protected:
  // Making keys and certificates runs external tools, so this happens once per suite and is shared
  // through static pointers; each test still builds its own server.
  static void SetUpTestSuite() {
    key_ = new testing::MinisignKey();
    certs_ = new testing::TestCertificates();
  }
  static void TearDownTestSuite() {
    delete key_;
    delete certs_;
  }

  FakeApp app_with(const std::vector<std::string>& endpoints, const std::string& pubkey) {
    return FakeApp(testing::updater_config(endpoints, pubkey, certs_->ca()));
  }
  // The usual app: one endpoint template on this test's server and the suite's usable key.
  FakeApp app() { return app_with({testing::endpoint_template(server_)}, key_->setting()); }
  Answer check(FakeApp& app) { return testing::call_app(app, "check_update"); }
  // The path the template gives for target linux, this build's architecture and current version
  // 0.1.0; handlers are registered under it.
  std::string check_path() const { return "/api/app/keva/update/linux/" + *build_arch() + "/0.1.0"; }
  // A manifest for `version` whose download points at /release on this server with a fixed
  // signature text.
  Json release(const std::string& version) { return testing::manifest(version, server_.url("/release"), "c2ln"); }

  static testing::MinisignKey* key_;
  static testing::TestCertificates* certs_;
  // Built from *certs_, so it relies on SetUpTestSuite having run before any fixture is
  // constructed.
  FakeUpdateServer server_{*certs_};
};

testing::MinisignKey* UpdateCheckTest::key_ = nullptr;
testing::TestCertificates* UpdateCheckTest::certs_ = nullptr;

TEST_F(UpdateCheckTest, RefusedKeyMeansNoRequestAndAnUntouchedSlot) {
  // Both the placeholder setting and an empty one must be refused before any request, with the
  // same text check_updater_pubkey gives for that setting.
  for (const char* pubkey : {"待生成公钥", ""}) {
    SCOPED_TRACE(pubkey);
    FakeApp app = app_with({testing::endpoint_template(server_)}, pubkey);
    // A pending update placed first must survive, showing that a refused key leaves the slot
    // alone.
    app.slot.replace(PendingUpdate{Release{.version = "0.2.0"}, false});
    EXPECT_EQ(check(app).text(), plain(*check_updater_pubkey(pubkey)));
    EXPECT_TRUE(app.slot.copy());
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdateCheckTest, AsksTheFilledTemplateForJson) {
  // 204 No Content is read as nothing newer, reported as latest.
  server_.on(check_path(), testing::serve_status(204));
  FakeApp a = app();
  EXPECT_EQ(check(a).text(), R"(ok {"state":"latest"})");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].path, check_path());
  EXPECT_EQ(server_.requests()[0].accept, "application/json");
  EXPECT_EQ(server_.requests()[0].user_agent, "KevaLedger/0.1 (updater)");
}

TEST_F(UpdateCheckTest, AFoundReleaseIsDescribedAndKept) {
  Json m = release("v0.2.0");
  // The notes carry surrounding spaces and a leading marker; the expected reply shows the marker
  // removed, the text trimmed, force true and the "v" dropped from the version.
  m["notes"] = "  [force] 修复若干问题 ";
  server_.on(check_path(), testing::serve_json(m));
  FakeApp a = app();
  EXPECT_EQ(check(a).text(),
            R"(ok {"state":"available","info":{"version":"0.2.0","currentVersion":"0.1.0","notes":"修复若干问题",)"
            R"("pubDate":"2026-12-01T08:00:00Z","force":true}})");
  std::optional<PendingUpdate> pending = a.slot.copy();
  ASSERT_TRUE(pending);
  EXPECT_TRUE(pending->force);
  EXPECT_EQ(pending->release.url, server_.url("/release"));
  EXPECT_EQ(pending->release.signature, "c2ln");
  EXPECT_TRUE(a.events().empty());  // a manual check announces nothing
}

TEST_F(UpdateCheckTest, ServerAnswersAndTheirReplies) {
  Json no_platform = release("0.2.0");
  no_platform["platforms"] = Json::object();
  Json http_url = testing::manifest("0.2.0", "http://127.0.0.1/release", "c2ln");
  Json pub_date_number = release("0.2.0");
  pub_date_number["pub_date"] = 20261201;
  pub_date_number.erase("notes");
  Json deep = release("0.2.0");
  deep["deep"] = Json::parse(testing::nested_arrays(100));
  // Built as raw text: substr(1) drops the manifest's opening brace so the deep member comes first
  // and the manifest's own fields follow.
  const std::string too_deep = R"({"deep":)" + testing::nested_arrays(100000) + "," + release("0.2.0").dump().substr(1);
  // The manifest padded with a long member to `size` bytes.
  auto of_size = [&](size_t size) {
    Json padded = release("0.2.0");
    padded["pad"] = "";
    std::string text = padded.dump();
    // Inserts size minus the current length of x characters just after the 7 characters of "pad":"
    // so they land inside the string; a 300-byte dump padded to 1048576 gets 1048276 x's. size
    // must not be below the unpadded length or the subtraction wraps.
    text.insert(text.find(R"("pad":"")") + 7, size - text.size(), 'x');
    return text;
  };
  const std::string too_large = plain("更新失败：更新清单超过 1 MiB 的上限，已停止下载");
  const std::string not_found = plain("更新服务器上还没有适用于本机的发布版本，请稍后再试");
  const std::string available =
      R"(ok {"state":"available","info":{"version":"0.2.0","currentVersion":"0.1.0","notes":"修复若干问题",)"
      R"("pubDate":"2026-12-01T08:00:00Z","force":false}})";
  struct Case {
    const char* name;
    FakeUpdateServer::Handler answer;
    std::string reply;
  };
  // Every case uses a fresh app and replaces the one handler on the check path. Server errors,
  // bodies that do not parse and a manifest without this platform all give the same not-found
  // reply, while size overruns and http addresses get their own. 0.1.0-rc.1 counts as latest
  // because a SemVer pre-release sorts before its release, and kMaxManifestBytes exactly passes
  // while one byte more fails with or without a Content-Length.
  const Case cases[] = {
      {"same version", testing::serve_json(release("0.1.0")), R"(ok {"state":"latest"})"},
      {"older version", testing::serve_json(release("0.0.9")), R"(ok {"state":"latest"})"},
      {"pre-release of the same", testing::serve_json(release("0.1.0-rc.1")), R"(ok {"state":"latest"})"},
      {"500", testing::serve_status(500), not_found},
      {"404", testing::serve_status(404), not_found},
      {"not JSON", [](const auto&, auto& res) { res.set_content("<html>", "text/html"); }, not_found},
      {"nested 100,000 deep", [&](const auto&, auto& res) { res.set_content(too_deep, "application/json"); },
       not_found},
      {"nested 100 deep", testing::serve_json(deep), available},
      {"1 MiB", testing::serve_bytes(of_size(kMaxManifestBytes), true), available},
      {"1 MiB and a byte", testing::serve_bytes(of_size(kMaxManifestBytes + 1), true), too_large},
      {"1 MiB and a byte, no length", testing::serve_bytes(of_size(kMaxManifestBytes + 1), false), too_large},
      {"64 MiB, no length", testing::serve_bytes(of_size(64 << 20), false, 1 << 16), too_large},
      {"no entry for this machine", testing::serve_json(no_platform), not_found},
      {"download address over http", testing::serve_json(http_url),
       plain("更新服务地址不是 https，出于安全已拒绝（请联系发布方）")},
      {"redirect to http", [](const auto&, auto& res) { res.set_redirect("http://127.0.0.1:1/manifest"); },
       plain("更新服务地址不是 https，出于安全已拒绝（请联系发布方）")},
      {"version that is no SemVer", testing::serve_json(release("0.2")), plain("更新失败：版本号不是有效的语义化版本：0.2")},
      {"pub_date a number, no notes", testing::serve_json(pub_date_number),
       R"(ok {"state":"available","info":{"version":"0.2.0","currentVersion":"0.1.0","notes":null,"pubDate":null,"force":false}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.on(check_path(), c.answer);
    FakeApp a = app();
    EXPECT_EQ(check(a).text(), c.reply);
  }
}

// Success fills the slot, a failed check leaves it, and a 204 clears it, after which
// install_update has nothing to install.
TEST_F(UpdateCheckTest, TheSlotFollowsTheLastCompletedCheck) {
  FakeApp a = app();
  server_.on(check_path(), testing::serve_json(release("0.2.0")));
  ASSERT_TRUE(check(a).ok);
  server_.on(check_path(), testing::serve_status(500));
  EXPECT_FALSE(check(a).ok);
  EXPECT_EQ(a.slot.copy()->release.version, "0.2.0");  // a failure keeps it
  server_.on(check_path(), testing::serve_status(204));
  ASSERT_TRUE(check(a).ok);
  EXPECT_FALSE(a.slot.copy());  // nothing newer empties it
  EXPECT_EQ(testing::call_app(a, "install_update").text(), plain("没有待安装的更新，请先点「检查更新」"));
}

// The first endpoint answers 503 so the next is tried, and its redirect to /moved is followed;
// version 0.3.0 can only come from /moved.
TEST_F(UpdateCheckTest, EndpointsInOrderRedirectsFollowed) {
  server_.on("/first", testing::serve_status(503));
  server_.on("/second", [&](const auto&, auto& res) { res.set_redirect(server_.url("/moved")); });
  server_.on("/moved", testing::serve_json(release("0.3.0")));
  FakeApp a = app_with({server_.url("/first"), server_.url("/second")}, key_->setting());
  Answer answer = check(a);
  EXPECT_EQ(answer.value()["info"]["version"], "0.3.0") << answer.json;
}

TEST_F(UpdateCheckTest, ConfigurationAndConnectionFailures) {
  // Port 1 on loopback is used as an address where nothing is expected to listen.
  const std::string unreachable = "https://127.0.0.1:1/api/app/keva/update/{{target}}/{{arch}}/{{current_version}}";
  struct Case {
    const char* name;
    Json config;
    // Connection failures are compared by prefix only, since the reply goes on with detail the
    // test does not pin down.
    std::string reply_prefix;
  };
  const Case cases[] = {
      {"no endpoints", testing::updater_config({}, key_->setting(), certs_->ca()),
       plain("没有配置更新服务地址，自动更新不可用（请联系发布方）")},
      {"an http endpoint", testing::updater_config({"http://127.0.0.1/x"}, key_->setting(), certs_->ca()),
       plain("更新服务地址不是 https，出于安全已拒绝（请联系发布方）")},
      {"nobody listening", testing::updater_config({unreachable}, key_->setting(), certs_->ca()),
       "err \"连不上更新服务器，请检查网络后重试（"},
      {"certificate not trusted", testing::updater_config({testing::endpoint_template(server_)}, key_->setting(), {}),
       "err \"连不上更新服务器，请检查网络后重试（"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp a(c.config);
    EXPECT_TRUE(check(a).text().starts_with(c.reply_prefix)) << check(a).text();
  }
  EXPECT_TRUE(server_.requests().empty());  // the untrusted server never saw a request
}

// Only an exact lowercase "[force]" preceded by nothing but white space, including U+3000 and line
// feeds, sets force; it and the white space around it are removed, and notes that held only the
// marker become nullopt. Any other notes pass through unchanged, leading spaces included.
TEST(ForceMarkerTest, OnlyAMarkerAfterLeadingWhiteSpaceCounts) {
  struct Case {
    std::optional<std::string> notes;
    std::optional<std::string> after;
    bool force;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {"[force]", std::nullopt, true},
      {"[force]   ", std::nullopt, true},
      {"  [force] word ", "word", true},
      {"\u3000\n[force]修复", "修复", true},
      {"[Force] word", "[Force] word", false},
      {"x [force] word", "x [force] word", false},
      {"  plain notes", "  plain notes", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes.value_or("(none)"));
    MarkedNotes marked = apply_force_marker(c.notes);
    EXPECT_EQ(marked.notes, c.after);
    EXPECT_EQ(marked.force, c.force);
  }
}

}  // namespace
}  // namespace keva
