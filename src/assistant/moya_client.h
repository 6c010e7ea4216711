// The client of the 墨芽 assistant service: choosing its base address and paths, the HTTP
// settings every request shares, and the two request forms (JSON POST, token GET). The response
// rules that turn what comes back into a value or an error are in envelope.h.
//
// A MoyaClient belongs to one command: it is built at the command's start (re-reading the
// environment), used for that command's requests one after the other, and dropped at its end.
// Different commands run their own clients on any threads at once; one client is not shared.
// Nothing here ever puts a request header or body (token, password, code) into an error text.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.h"

namespace keva {

// The service's address when KEVA_MOYA_API is not set.
inline constexpr std::string_view kMoyaDefaultBase = "https://moya.vellomark.com";
inline constexpr std::string_view kMoyaUserAgent = "KevaLedger/0.1 (desktop)";
inline constexpr std::string_view kMoyaDefaultCodePath = "/api/iam/sms/code";
inline constexpr std::string_view kMoyaDefaultRegisterPath = "/api/iam/register";
// The limit of one request, from sending until the whole body has been read.
inline constexpr std::chrono::milliseconds kMoyaRequestLimit{15000};
// The most bytes of one response body that are read; a longer body stops the transfer there.
inline constexpr size_t kMoyaMaxReplyBytes = size_t{8} << 20;

// What came back for one request: a response head arrived, and its body was read whole or the
// reading failed part-way.
struct MoyaResponse {
  long status = 0;
  std::string body;                       // the raw bytes received
  std::optional<std::string> read_error;  // the HTTP client's text when the body broke off
  bool too_large = false;                 // the body went past kMoyaMaxReplyBytes and was not read on
};

class MoyaClient {
 public:
  MoyaClient(MoyaClient&&) noexcept;
  MoyaClient& operator=(MoyaClient&&) noexcept;
  ~MoyaClient();

  // The base address: trimmed, every trailing "/" removed.
  const std::string& base() const { return base_; }
  // KEVA_MOYA_CODE_PATH / KEVA_MOYA_REGISTER_PATH (trimmed) or the defaults.
  const std::string& code_path() const { return code_path_; }
  const std::string& register_path() const { return register_path_; }

  // POST of `body` as compact JSON (keys in ascending byte order) to base + path, with
  // Content-Type application/json and, when `token` is given, Authorization "Bearer {token}".
  // Internal "连接墨芽服务失败：{e}" when no complete response head arrived (no connection, TLS,
  // the time limit, too many redirects, a bad address); an HTTP error status is a response, and
  // so is a body longer than kMoyaMaxReplyBytes (`too_large`, the body read so far dropped).
  Result<MoyaResponse> post_json(std::string_view path, const nlohmann::json& body,
                                 const std::optional<std::string>& token = std::nullopt);
  // GET of base + path with Authorization "Bearer {token}" and no body; failures as post_json.
  Result<MoyaResponse> get_with_token(std::string_view path, const std::string& token);

 private:
  friend Result<MoyaClient> build_moya_client(std::string_view base);
  struct Handle;
  MoyaClient(std::string base, std::unique_ptr<Handle> handle);
  Result<MoyaResponse> perform(std::string_view path, const std::string* body, const std::optional<std::string>& token);

  std::string base_;
  std::string code_path_;
  std::string register_path_;
  std::unique_ptr<Handle> handle_;
};

// KEVA_MOYA_API when it is set and UTF-8 (even when empty), else the built-in address; then
// build_moya_client.
Result<MoyaClient> new_moya_client();

// Trims `base`; it must be at least 7 bytes starting "http://" or longer than 7 bytes starting
// "https://" (case-sensitive), else Validation "墨芽服务地址必须以 http:// 或 https:// 开头". Removes
// every trailing "/", builds the HTTP client (Internal "初始化墨芽客户端失败：{e}") and reads the
// two path overrides.
Result<MoyaClient> build_moya_client(std::string_view base);

// An environment variable trimmed, or `fallback` when it is absent, not UTF-8 or blank.
std::string moya_path_from_env(const char* name, std::string_view fallback);

// Shortens the request limit while it lives; for tests of slow answers.
class ScopedMoyaRequestLimit {
 public:
  explicit ScopedMoyaRequestLimit(std::chrono::milliseconds limit);
  ~ScopedMoyaRequestLimit();
  ScopedMoyaRequestLimit(const ScopedMoyaRequestLimit&) = delete;
  ScopedMoyaRequestLimit& operator=(const ScopedMoyaRequestLimit&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace keva
