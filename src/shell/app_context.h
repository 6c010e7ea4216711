// The application context: everything the desktop layer needs to start the program, compiled in.
// There is no configuration file at run time.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "shell/embedded_assets.h"
#include "util/json.h"

namespace keva::shell {

// The built-in configuration: the program's identity and build settings, and the plugin sections
// as JSON (the updater section is read at run time by the update-key self-check).
struct BuiltinConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  bool global_script_interface = false;  // the bridge object `IpcBridge` in every page
  Json value;                            // the whole configuration as compiled in
};

// The package information; its version is the running version.
struct PackageMetadata {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string short_name;
};

struct AppContext {
  BuiltinConfig config;
  PackageMetadata package;
  std::span<const std::string_view> main_window_grants;  // for the window "main" only
  std::span<const EmbeddedAsset> assets;
  std::span<const std::string_view> script_hashes;  // unused while no content policy is set
};

// Reads a configuration text. Throws nlohmann's error on a text that is not JSON.
BuiltinConfig parse_builtin_config(std::string_view text);

// Assembles the context from what was compiled in. It has no failure result: a broken built-in
// configuration is a build fault and throws.
AppContext build_app_context();

// The updater plugin's set-up check: every endpoint of plugins.updater.endpoints must be https.
// Returns the refusal "更新服务地址不是 https，出于安全已拒绝（请联系发布方）" otherwise.
Status check_updater_endpoints(const Json& config);

}  // namespace keva::shell
