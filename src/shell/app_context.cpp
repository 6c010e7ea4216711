/*
 * Builds the program's start-up context from what is compiled in. parse_builtin_config turns the
 * built-in JSON text into typed fields and keeps the whole value. build_app_context joins that
 * with the fixed package details and the embedded grants, assets and script hashes.
 * check_updater_endpoints later inspects the kept JSON value.
 */
#include "shell/app_context.h"

#include "shell/grants.h"

namespace keva::shell {

BuiltinConfig parse_builtin_config(std::string_view text) {
  BuiltinConfig c;
  // Json::parse throws on text that is not JSON, so a broken built-in text stops start-up here.
  c.value = Json::parse(text);
  // at() throws on a missing key and get() throws on a wrong type, so each required field must be
  // present with its exact type.
  c.product_name = c.value.at("productName").get<std::string>();
  c.version = c.value.at("version").get<std::string>();
  c.identifier = c.value.at("identifier").get<std::string>();
  c.frontend_dist = c.value.at("build").at("frontendDist").get<std::string>();
  c.bundle_icons = c.value.at("bundle").at("icon").get<std::vector<std::string>>();
  c.global_script_interface = c.value.at("app").at("withGlobalScriptInterface").get<bool>();
  return c;
}

AppContext build_app_context() {
  AppContext ctx;
  ctx.config = parse_builtin_config(builtin_config_text());
  // The package version is copied from the configuration, so both report the same running version.
  ctx.package = PackageMetadata{
      .name = "岚序台账",
      .version = ctx.config.version,
      .authors = "moya",
      .description = "岚序台账：律师个人本地案卷工作台",
      .short_name = "keva",
  };
  ctx.main_window_grants = main_window_grants();
  ctx.assets = embedded_assets();
  ctx.script_hashes = embedded_script_hashes();
  return ctx;
}

Status check_updater_endpoints(const Json& config) {
  const Json* endpoints = nullptr;
  // Each contains() runs before the const operator[] it guards, because indexing a missing key
  // through a const value is not allowed.
  if (config.contains("plugins") && config["plugins"].contains("updater") &&
      config["plugins"]["updater"].is_object() && config["plugins"]["updater"].contains("endpoints"))
    endpoints = &config["plugins"]["updater"]["endpoints"];
  // No updater section, or no endpoints in it, counts as accepted. An empty endpoint list is
  // accepted as well, since the loop then finds nothing to refuse.
  if (!endpoints) return {};
  for (const Json& e : *endpoints)
    if (!e.is_string() || !e.get<std::string>().starts_with("https://"))
      return AppError::internal("更新服务地址不是 https，出于安全已拒绝（请联系发布方）");
  return {};
}

}  // namespace keva::shell
