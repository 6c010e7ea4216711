/*
 * Shared updater helpers: the message for each error kind, the build's architecture, and reading
 * and checking the endpoint list and CA file from the plugins.updater section. make_updater checks
 * in a fixed order: an empty list first, then https, then the architecture. The first problem
 * found therefore decides the error.
 */
#include "updater/updater.h"

#include "updater/pubkey.h"

namespace keva {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // Searching resumes after the inserted text, so a replacement that contains its own placeholder
  // is not expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string update_error_message(UpdaterErrorKind kind, std::string_view detail) {
  const std::string d(detail);
  switch (kind) {
    case UpdaterErrorKind::EmptyEndpoints:
      return "没有配置更新服务地址，自动更新不可用（请联系发布方）";
    case UpdaterErrorKind::ReleaseNotFound:
      return "更新服务器上还没有适用于本机的发布版本，请稍后再试";
    case UpdaterErrorKind::UnsupportedTarget:
      return "当前操作系统或 CPU 架构不在自动更新支持范围内，请手工下载安装";
    case UpdaterErrorKind::Network:
      return "连不上更新服务器，请检查网络后重试（" + d + "）";
    case UpdaterErrorKind::DownloadStatus:
      return "下载更新失败，请检查网络后重试（" + d + "）";
    case UpdaterErrorKind::Signature:
      return "安装包签名校验未通过，已拒绝安装。这意味着下载到的文件不是发布方签发的，请勿手工绕过；"
             "请把这条提示反馈给发布方";
    case UpdaterErrorKind::InsecureEndpoint:
      return "更新服务地址不是 https，出于安全已拒绝（请联系发布方）";
    // Other leaves the switch and gets the generic prefix: detail "x" becomes "更新失败：x".
    case UpdaterErrorKind::Other:
      break;
  }
  return "更新失败：" + d;
}

AppError update_failure(UpdaterErrorKind kind, std::string_view detail) {
  return AppError::internal(update_error_message(kind, detail));
}

std::optional<std::string> build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return std::nullopt;
#endif
}

std::vector<std::string> configured_endpoints(const Json& config) {
  std::vector<std::string> endpoints;
  const Json* section = updater_section(config);
  if (!section) return endpoints;
  auto list = section->find("endpoints");
  if (list == section->end() || !list->is_array()) return endpoints;
  for (const Json& e : *list)
    if (e.is_string()) endpoints.push_back(e.get<std::string>());
  return endpoints;
}

bool is_https_url(std::string_view url) { return url.starts_with("https://"); }

Result<UpdaterSettings> make_updater(const Json& config, const std::string& current_version) {
  UpdaterSettings updater;
  updater.endpoints = configured_endpoints(config);
  // configured_endpoints has already dropped non-string entries, so a list holding only
  // non-strings also counts as empty.
  if (updater.endpoints.empty()) return update_failure(UpdaterErrorKind::EmptyEndpoints);
  for (const std::string& e : updater.endpoints)
    if (!is_https_url(e)) return update_failure(UpdaterErrorKind::InsecureEndpoint);
  std::optional<std::string> arch = build_arch();
  if (!arch) return update_failure(UpdaterErrorKind::UnsupportedTarget);
  updater.arch = *arch;
  updater.current_version = current_version;
  const Json* section = updater_section(config);
  // section is non-null here, because a non-empty endpoint list can only come from an updater
  // section.
  if (auto ca = section->find("caFile"); ca != section->end() && ca->is_string())
    updater.fetch.ca_file = std::filesystem::path(ca->get<std::string>());
  return updater;
}

std::string fill_endpoint(std::string_view endpoint, const UpdaterSettings& updater) {
  std::string url(endpoint);
  replace_all(url, "{{target}}", updater.target);
  replace_all(url, "{{arch}}", updater.arch);
  replace_all(url, "{{current_version}}", updater.current_version);
  return url;
}

}  // namespace keva
