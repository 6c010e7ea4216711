// Fixtures of the update tests: keys and signatures from the real minisign, a CA and a server
// certificate from openssl, a fake update server over TLS on 127.0.0.1, and a fake application
// handle that records events and restart requests.
#pragma once

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_state.h"
#include "test_support.h"
#include "updater/pending_update.h"
#include "util/json.h"

namespace keva::testing {

// Runs a program from an argument vector (no shell) with its output discarded; its exit status.
int run_tool(const std::vector<std::string>& argv);

// A minisign key pair made by `minisign -G -W` in a temporary folder.
class MinisignKey {
 public:
  MinisignKey();
  // The key setting: the whole .pub file in standard base64.
  const std::string& setting() const { return setting_; }
  // The .minisig text for `bytes`: prehashed ("ED") by default, the legacy "Ed" form with
  // `legacy`; `trusted_comment` replaces minisign's own.
  std::string sign(const std::string& bytes, bool legacy = false, const std::string& trusted_comment = "") const;

 private:
  TempDir dir_;
  std::string setting_;
};

// A CA and a certificate for 127.0.0.1 signed by it, made by `openssl req`.
class TestCertificates {
 public:
  TestCertificates();
  std::filesystem::path ca() const { return dir_.path() / "ca.pem"; }
  std::filesystem::path cert() const { return dir_.path() / "server.pem"; }
  std::filesystem::path key() const { return dir_.path() / "server.key"; }

 private:
  TempDir dir_;
};

// One request as the fake server received it.
struct SeenRequest {
  std::string path;
  std::string accept;
  std::string user_agent;
};

// An https server on 127.0.0.1 whose answers are set per path while it runs; unknown paths get
// 404. Records every request.
class FakeUpdateServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  explicit FakeUpdateServer(const TestCertificates& certs);
  ~FakeUpdateServer();

  void on(const std::string& path, Handler handler);
  std::string url(const std::string& path) const;
  std::vector<SeenRequest> requests() const;

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Handler> handlers_;
  std::vector<SeenRequest> requests_;
};

// Answers with `body` in pieces of `piece` bytes, with a Content-Length or chunked without one.
FakeUpdateServer::Handler serve_bytes(std::string body, bool with_length, size_t piece = 4096);
// Answers with a JSON text.
FakeUpdateServer::Handler serve_json(const Json& body);
// Answers with a bare status.
FakeUpdateServer::Handler serve_status(int status);

// The application handle of the tests: a configuration, recorded events (an emit may be made to
// fail), a registered pending update, an executable path and recorded restart requests.
class FakeApp : public AppHandle {
 public:
  explicit FakeApp(Json config) : config_(std::move(config)) {}

  Status emit(const std::string& name, const Json& payload) override;
  const Json& config() const override { return config_; }
  std::string package_version() const override { return "0.1.0"; }
  Result<std::filesystem::path> executable_path() const override { return exe_; }
  void request_restart(const std::filesystem::path& program) override;
  bool restart_requested() const override { return !restarts().empty(); }

  std::vector<std::pair<std::string, Json>> events() const;
  std::vector<std::filesystem::path> restarts() const;

  PendingUpdateSlot slot;
  std::filesystem::path exe_;
  std::atomic<bool> emit_fails{false};

 protected:
  void* managed_value(std::type_index type) const override;

 private:
  Json config_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<std::filesystem::path> restarts_;
};

// A configuration whose updater section names `endpoints`, `pubkey` and the CA file `ca`.
Json updater_config(const std::vector<std::string>& endpoints, const std::string& pubkey,
                    const std::optional<std::filesystem::path>& ca);

// The endpoint template of the shipped configuration, on the fake server.
std::string endpoint_template(const FakeUpdateServer& server);

// The bytes of a small file that passes for an executable of this machine.
std::string fake_executable(size_t size, char filler = 'x');

// A manifest for `version` whose linux entry of this machine points at `url`.
Json manifest(const std::string& version, const std::string& url, const std::string& signature_b64);

// Calls a command through the dispatcher with the fake handle.
Answer call_app(FakeApp& app, const std::string& name, const Json& args = Json::object());

}  // namespace keva::testing
