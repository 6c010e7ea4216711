/*
 * Tests the update_status reply: the current version, the string endpoints from config, and
 * whether updating is available, with the key verdict as blockedReason.
 */
#include "updater/status.h"

#include <gtest/gtest.h>

#include "update_fixture.h"
#include "updater/pubkey.h"

namespace keva {
namespace {

using testing::FakeApp;

TEST(UpdateStatusTest, ReportsVersionEndpointsAndTheKeyVerdict) {
  testing::MinisignKey key;
  Json mixed = testing::updater_config({}, key.setting(), std::nullopt);
  // The number and null entries must be dropped from the reported endpoints, keeping the strings
  // in order.
  mixed["plugins"]["updater"]["endpoints"] = Json::array({"https://a/x", 5, nullptr, "https://b/y"});
  struct Case {
    const char* name;
    Json config;
    std::string reply;
  };
  // The placeholder key blocks updating even when an endpoint is configured.
  const Case cases[] = {
      {"shipped", testing::updater_config({"https://u/{{target}}"}, "待生成公钥", std::nullopt),
       R"(ok {"currentVersion":"0.1.0","endpoints":["https://u/{{target}}"],"available":false,"blockedReason":)" +
           Json(kPubkeyUnusable).dump() + "}"},
      {"strings only, key usable", mixed,
       R"(ok {"currentVersion":"0.1.0","endpoints":["https://a/x","https://b/y"],"available":true,"blockedReason":null})"},
      {"no section", Json::object(),
       R"(ok {"currentVersion":"0.1.0","endpoints":[],"available":false,"blockedReason":)" +
           Json(kPubkeyNotConfigured).dump() + "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeApp app(c.config);
    EXPECT_EQ(testing::call_app(app, "update_status").text(), c.reply);
  }
}

}  // namespace
}  // namespace keva
