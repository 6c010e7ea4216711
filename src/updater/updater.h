// The program's own updater: its settings, read from the built-in configuration's updater section,
// and the kinds of failure that every update step ends in, each with its Chinese message.
//
// Failures of the update steps travel as AppError Internal whose text is already the message that
// the update commands reject with (see update_failure).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "util/json.h"

namespace keva {

enum class UpdaterErrorKind {
  EmptyEndpoints,    // no update endpoint configured
  ReleaseNotFound,   // no valid manifest fetched; no entry for this platform
  UnsupportedTarget, // the operating system or CPU architecture is not served
  Network,           // the HTTP client failed (connection, time-out, TLS, body read)
  DownloadStatus,    // the download was answered with a non-success status
  Signature,         // the signature does not verify, or cannot be read
  InsecureEndpoint,  // an endpoint or a download address that is not https
  Other,             // anything else (files, versions, JSON, installing ...)
};

// The message for a failure of `kind`; `detail` is the HTTP client's or the system's own text,
// shown inside the parentheses or after "更新失败：" (ignored by the kinds without it).
std::string update_error_message(UpdaterErrorKind kind, std::string_view detail = {});

// The failure as it travels: Internal carrying update_error_message(kind, detail).
AppError update_failure(UpdaterErrorKind kind, std::string_view detail = {});

// How requests of the updater are made.
struct FetchSettings {
  std::optional<std::filesystem::path> ca_file;   // trusted roots instead of the system's
  std::chrono::milliseconds timeout{20000};       // the whole check; each wait of a download
  std::string user_agent = "KevaLedger/0.1 (updater)";
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // URL templates, each https
  std::string target = "linux";        // {{target}}
  std::string arch;                    // {{arch}}: the build's CPU architecture
  std::string current_version;         // {{current_version}}: the running version
  FetchSettings fetch;
  // Kept for the configuration's sake; a Linux install runs no installer.
  std::vector<std::string> installer_args{"/R"};
};

// The CPU architecture this program was built for ("x86_64", "aarch64"), or none.
std::optional<std::string> build_arch();

// The updater from the configuration's plugins.updater section (endpoints: its string elements;
// caFile: an optional trusted-roots file for test builds) and the running version. Fails with the
// no-endpoint, non-https or unsupported-architecture message.
Result<UpdaterSettings> make_updater(const Json& config, const std::string& current_version);

// The string elements of plugins.updater.endpoints in order; empty when the section, the key or
// the array is missing.
std::vector<std::string> configured_endpoints(const Json& config);

// The endpoint template with {{target}}, {{arch}} and {{current_version}} filled in.
std::string fill_endpoint(std::string_view endpoint, const UpdaterSettings& updater);

// Whether `url` names an https address.
bool is_https_url(std::string_view url);

}  // namespace keva
