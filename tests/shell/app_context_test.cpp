/*
 * Checks the context that build_app_context produces and the rule that every updater endpoint must
 * use https. check_updater_endpoints is tested directly on small configs and then through Builder
 * with updater_plugin. The same context that builds cleanly fails once an http endpoint is put in.
 */
#include "shell/app_context.h"

#include <gtest/gtest.h>

#include "app_identity.h"
#include "lib.h"
#include "shell/app.h"
#include "updater/pubkey.h"

namespace keva::shell {
namespace {

TEST(AppContextTest, BuiltInConfiguration) {
  AppContext ctx = build_app_context();
  EXPECT_EQ(ctx.config.product_name, "岚序台账");
  EXPECT_EQ(ctx.config.version, "0.1.0");
  EXPECT_EQ(ctx.config.identifier, kAppIdentifier);  // the default workspace's folder
  EXPECT_EQ(ctx.config.frontend_dist, "../ui");
  EXPECT_TRUE(ctx.config.global_script_interface);
  EXPECT_EQ(ctx.config.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                                 "icons/128x128@2x.png", "icons/icon.icns",
                                                                 "icons/icon.ico"}));
  EXPECT_EQ(ctx.package.version, "0.1.0");
  EXPECT_EQ(ctx.package.description, "岚序台账：律师个人本地案卷工作台");
  EXPECT_EQ(ctx.package.short_name, "keva");
  EXPECT_EQ(ctx.package.authors, "moya");

  // The one endpoint ends with the {{target}}, {{arch}} and {{current_version}} placeholders.
  const Json& updater = ctx.config.value["plugins"]["updater"];
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with(
      "/api/app/keva/update/{{target}}/{{arch}}/{{current_version}}"));
  EXPECT_EQ(updater["windows"]["installMode"], "passive");
  EXPECT_TRUE(check_updater_endpoints(ctx.config.value).ok());
  // The shipped placeholder is no key: updating stays off in this build.
  EXPECT_EQ(check_updater_pubkey(updater_pubkey_setting(ctx.config.value)), kPubkeyUnusable);
}

TEST(AppContextTest, EveryUpdaterEndpointMustBeHttps) {
  struct Case {
    const char* config;
    bool ok;
  };
  // Only a lowercase https scheme passes. One http entry fails the whole list, a non-string entry
  // fails, and a config with no endpoints passes.
  for (const Case& c : {Case{R"({"plugins":{"updater":{"endpoints":["https://a/x"]}}})", true},
                        Case{R"({"plugins":{"updater":{"endpoints":["https://a/x","http://b/x"]}}})", false},
                        Case{R"({"plugins":{"updater":{"endpoints":["HTTPS://a/x"]}}})", false},
                        Case{R"({"plugins":{"updater":{"endpoints":[5]}}})", false},
                        Case{R"({"plugins":{}})", true}}) {
    SCOPED_TRACE(c.config);
    Status s = check_updater_endpoints(Json::parse(c.config));
    EXPECT_EQ(s.ok(), c.ok);
    // Every refusal carries the same display message.
    if (!s.ok()) EXPECT_EQ(s.error().display(), "更新服务地址不是 https，出于安全已拒绝（请联系发布方）");
  }
}

}  // namespace
}  // namespace keva::shell

namespace keva::shell {
namespace {

TEST(AppContextTest, AnHttpEndpointStopsTheBuild) {
  AppContext ctx = build_app_context();
  // The unmodified context builds, so the later failure comes from the changed endpoint alone.
  EXPECT_TRUE(Builder().plugin(updater_plugin()).build(ctx).ok());
  ctx.config.value["plugins"]["updater"]["endpoints"] = Json::array({"http://update.example/x"});
  Result<std::unique_ptr<App>> app = Builder().plugin(updater_plugin()).build(ctx);
  ASSERT_FALSE(app.ok());
  EXPECT_NE(app.error().debug().find("更新服务地址不是 https，出于安全已拒绝（请联系发布方）"), std::string::npos);
}

}  // namespace
}  // namespace keva::shell
