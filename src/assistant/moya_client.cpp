#include "assistant/moya_client.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "setup.h"
#include "util/http_status.h"
#include "util/text.h"

namespace keva {

namespace {

std::atomic<int64_t> g_request_limit_ms{kMoyaRequestLimit.count()};

// Whether a header line starts with `name` followed by a colon, letter case ignored.
bool is_header(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  return true;
}

// What the header callback learns while a request runs.
struct Transfer {
  std::string body;
  bool too_large = false;
  long code = 0;
  bool has_location = false;
  // The head of the response that ends the request (not an interim 1xx, not a redirect that
  // will be followed) arrived whole.
  bool final_head_complete = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n > kMoyaMaxReplyBytes - t->body.size()) {
    t->too_large = true;
    return 0;  // stops the transfer
  }
  t->body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const size_t space = line.find(' ');
    t->code = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    t->has_location = false;
    t->final_head_complete = false;
  } else if (is_header(line, "location")) {
    t->has_location = true;
  } else if (line == "\r\n" || line == "\n") {
    const bool interim = t->code >= 100 && t->code < 200;
    const bool followed = t->code >= 300 && t->code < 400 && t->code != 304 && t->has_location;
    if (!interim && !followed) t->final_head_complete = true;
  }
  return size * count;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Headers = std::unique_ptr<curl_slist, SlistFree>;

void append_header(Headers& headers, const std::string& line) {
  curl_slist* next = curl_slist_append(headers.get(), line.c_str());
  if (next) {
    (void)headers.release();
    headers.reset(next);
  }
}

}  // namespace

struct MoyaClient::Handle {
  struct Cleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  };
  std::unique_ptr<CURL, Cleanup> curl;
};

MoyaClient::MoyaClient(std::string base, std::unique_ptr<Handle> handle)
    : base_(std::move(base)), handle_(std::move(handle)) {}
MoyaClient::MoyaClient(MoyaClient&&) noexcept = default;
MoyaClient& MoyaClient::operator=(MoyaClient&&) noexcept = default;
MoyaClient::~MoyaClient() = default;

Result<MoyaResponse> MoyaClient::post_json(std::string_view path, const nlohmann::json& body,
                                           const std::optional<std::string>& token) {
  // nlohmann::json keeps object keys in a sorted map, so the text comes out sorted.
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return perform(path, &text, token);
}

Result<MoyaResponse> MoyaClient::get_with_token(std::string_view path, const std::string& token) {
  return perform(path, nullptr, token);
}

Result<MoyaResponse> MoyaClient::perform(std::string_view path, const std::string* body,
                                         const std::optional<std::string>& token) {
  CURL* curl = handle_->curl.get();
  // A reset keeps the open connections, so the requests of one command may share one.
  curl_easy_reset(curl);
  const std::string url = base_ + std::string(path);
  const bool https_only = base_.starts_with("https://");
  Transfer transfer;
  char error_text[CURL_ERROR_SIZE] = {0};

  Headers headers;
  if (body) {
    append_header(headers, "Content-Type: application/json");
    append_header(headers, "Expect:");  // never wait for 100-continue
  }
  if (token) append_header(headers, "Authorization: Bearer " + *token);

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, std::string(kMoyaUserAgent).c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(g_request_limit_ms.load()));
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Never from https to plain http. The Authorization header stays with the first host, port
  // and scheme: libcurl drops a custom one on any such change unless told otherwise.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, https_only ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  // A proxy's answer to CONNECT is not the service's response head: a tunnel that fails there
  // or in the TLS set-up behind it is a connection failure.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(curl);
  // The stack buffer and header list must not outlive this call inside the handle.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  if (transfer.too_large) return MoyaResponse{transfer.code, {}, std::nullopt, true};
  if (rc != CURLE_OK) {
    const std::string reason = error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc));
    if (!transfer.final_head_complete) return AppError::internal("连接墨芽服务失败：" + reason);
    return MoyaResponse{transfer.code, std::move(transfer.body), reason};
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return MoyaResponse{status, std::move(transfer.body), std::nullopt};
}

std::string moya_path_from_env(const char* name, std::string_view fallback) {
  if (auto value = env_setting(name)) return *value;
  return std::string(fallback);
}

Result<MoyaClient> new_moya_client() {
  const char* raw = std::getenv("KEVA_MOYA_API");
  if (raw && is_valid_utf8(raw)) return build_moya_client(raw);
  return build_moya_client(kMoyaDefaultBase);
}

Result<MoyaClient> build_moya_client(std::string_view base_text) {
  std::string base = trim(base_text);
  const bool http = base.size() >= 7 && base.starts_with("http://");
  const bool https = base.size() > 7 && base.starts_with("https://");
  if (!http && !https) return validation_error("墨芽服务地址必须以 http:// 或 https:// 开头");
  while (!base.empty() && base.back() == '/') base.pop_back();
  init_curl_once();
  auto handle = std::make_unique<MoyaClient::Handle>();
  handle->curl.reset(curl_easy_init());
  if (!handle->curl) return AppError::internal("初始化墨芽客户端失败：" + std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  MoyaClient client(std::move(base), std::move(handle));
  client.code_path_ = moya_path_from_env("KEVA_MOYA_CODE_PATH", kMoyaDefaultCodePath);
  client.register_path_ = moya_path_from_env("KEVA_MOYA_REGISTER_PATH", kMoyaDefaultRegisterPath);
  return client;
}

ScopedMoyaRequestLimit::ScopedMoyaRequestLimit(std::chrono::milliseconds limit)
    : previous_(g_request_limit_ms.exchange(limit.count())) {}
ScopedMoyaRequestLimit::~ScopedMoyaRequestLimit() { g_request_limit_ms.store(previous_.count()); }

}  // namespace keva
