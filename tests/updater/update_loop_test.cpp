/*
 * Drives the silent background update loop against a fake application handle and, in one test, a
 * fake TLS update server, then checks the lines it writes and the events it emits. Each test
 * starts the loop with a first delay, an interval between passes and a line sink. It polls with
 * eventually until enough passes happened and calls stop before checking results. Lines keeps the
 * output under a mutex so tests can read it while the loop appends.
 */
#include "updater/update_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "update_fixture.h"
#include "updater/pubkey.h"
#include "updater/updater.h"

namespace keva {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;

// Lines written by the loop, collected from its worker threads.
class Lines {
 public:
  // The sink captures this, so a Lines object must outlive any loop writing to it; each test
  // declares Lines before the loop, so the loop is destroyed first.
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  // Returns a copy taken under the lock, so callers can iterate while the loop keeps appending.
  std::vector<std::string> get() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Waits up to 5 s for `done`.
bool eventually(const std::function<bool()>& done) {
  // 500 rounds of 10 ms make the 5 s; the last check after the loop catches a condition met during
  // the final sleep.
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST(UpdateLoopTest, ShippedKeyWritesOneLinePerPassWithoutNetwork) {
  // Every pass ends on the unusable shipped key, so the endpoint on port 1 is never reached and
  // nothing is emitted.
  FakeApp app(testing::updater_config({"https://127.0.0.1:1/x"}, "待生成公钥", std::nullopt));
  Lines lines;
  auto loop = silent_update_loop(app, {20ms, 20ms, lines.sink()});
  // With a 20 ms delay and interval, two lines mean two passes, and each must be the same key
  // message.
  ASSERT_TRUE(eventually([&] { return lines.get().size() >= 2; }));
  loop->stop();
  for (const std::string& line : lines.get())
    EXPECT_EQ(line, std::string("[updater] 静默检查未完成（不打扰用户）：") + kPubkeyUnusable + "\n");
  EXPECT_TRUE(app.events().empty());
}

TEST(UpdateLoopTest, FirstPassWaitsItsOwnDelay) {
  FakeApp app(testing::updater_config({}, "", std::nullopt));
  Lines lines;
  // A 1000 ms first delay with a 10 ms interval: no line may appear after 100 ms, so the first
  // pass waits its own delay and not the interval.
  auto loop = silent_update_loop(app, {1000ms, 10ms, lines.sink()});
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(lines.get().empty());
  EXPECT_TRUE(eventually([&] { return !lines.get().empty(); }));
  loop->stop();
}

TEST(UpdateLoopTest, EachNewVersionIsAnnouncedOnceAndAFailedEmitIsRetried) {
  testing::MinisignKey key;
  testing::TestCertificates certs;
  testing::FakeUpdateServer server(certs);
  // The path the endpoint template resolves to for this machine's architecture and FakeApp's
  // package version 0.1.0.
  const std::string path = "/api/app/keva/update/linux/" + *build_arch() + "/0.1.0";
  FakeApp app(testing::updater_config({testing::endpoint_template(server)}, key.setting(), certs.ca()));
  auto serve = [&](const std::string& version) {
    server.on(path, testing::serve_json(testing::manifest(version, server.url("/release"), "c2ln")));
  };
  // Counts requests the server recorded, not lines, because a pass that announces nothing need not
  // write a line; waits for n passes beyond those already seen.
  auto passes_after = [&](size_t n) {
    size_t seen = server.requests().size();
    return eventually([&] { return server.requests().size() >= seen + n; });
  };
  auto announced = [&] {
    std::vector<std::string> versions;
    for (const auto& [name, payload] : app.events()) {
      EXPECT_EQ(name, "update://available");
      versions.push_back(payload["version"]);
    }
    return versions;
  };
  Lines lines;

  // The first pass meets a 500 answer, which produces the first logged line checked at the end.
  server.on(path, testing::serve_status(500));
  auto loop = silent_update_loop(app, {10ms, 30ms, lines.sink()});
  ASSERT_TRUE(passes_after(1));
  serve("0.2.0");
  // Three passes over the same 0.2.0 manifest must still give a single announcement.
  ASSERT_TRUE(passes_after(3));
  EXPECT_EQ(announced(), std::vector<std::string>{"0.2.0"});
  EXPECT_EQ(announced().size(), 1u);

  // While emits fail, 0.3.0 is not taken as announced and is tried again on later passes; the emit
  // failure is the last logged line.
  app.emit_fails = true;
  serve("0.3.0");
  ASSERT_TRUE(passes_after(2));
  app.emit_fails = false;
  ASSERT_TRUE(passes_after(2));
  server.on(path, testing::serve_status(204));  // gone, then back: not announced again
  ASSERT_TRUE(passes_after(2));
  serve("0.3.0");
  ASSERT_TRUE(passes_after(2));
  loop->stop();

  EXPECT_EQ(announced(), (std::vector<std::string>{"0.2.0", "0.3.0"}));
  // The payload joins the manifest's version, notes, date and force flag with the handle's package
  // version as currentVersion.
  EXPECT_EQ(app.events().back().second.dump(),
            R"({"version":"0.3.0","currentVersion":"0.1.0","notes":"修复若干问题","pubDate":"2026-12-01T08:00:00Z","force":false})");
  std::vector<std::string> log = lines.get();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log.front(), "[updater] 静默检查未完成（不打扰用户）：更新服务器上还没有适用于本机的发布版本，请稍后再试\n");
  EXPECT_EQ(log.back(), "[updater] 更新提示事件没发出去：the main window's page is not ready\n");
  EXPECT_TRUE(app.slot.copy());  // the background check keeps the pending update as a manual one
}

}  // namespace
}  // namespace keva
