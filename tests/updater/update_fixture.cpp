/*
 * Implements the updater test helpers. minisign and openssl are run to make a real key pair and a
 * throwaway CA with a server certificate; an HTTPS server on a loopback port records every request
 * and answers from per-path handlers; small builders make those handlers, configs, manifests and
 * fake ELF programs. FakeApp records events and restart requests under a mutex and hands out its
 * pending-update slot to the code under test.
 */
#include "update_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "updater/updater.h"
#include "util/base64.h"

extern char** environ;

namespace keva::testing {

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void require_tool(const std::vector<std::string>& argv) {
  // at(1) throws on a one-element argv; callers here always pass a tool and a subcommand.
  if (run_tool(argv) != 0) throw std::runtime_error("tool failed: " + argv.front() + " " + argv.at(1));
}

}  // namespace

int run_tool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // posix_spawnp takes non-const char pointers; the strings in argv outlive the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The tool's output and errors are discarded.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Returns -1 when spawning fails or the tool does not exit normally, otherwise its exit status;
  // waitpid is retried when a signal interrupts it.
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

MinisignKey::MinisignKey() {
  const auto pub = dir_.path() / "key.pub", sec = dir_.path() / "key.sec";
  // -W makes a key without a password; the setting is the base64 of the whole .pub file, the form
  // check_updater_pubkey accepts.
  require_tool({"minisign", "-G", "-W", "-p", pub.native(), "-s", sec.native()});
  setting_ = encode_base64(read_file(pub));
}

std::string MinisignKey::sign(const std::string& bytes, bool legacy, const std::string& trusted_comment) const {
  TempDir work;
  const auto file = work.path() / "release", sig = work.path() / "release.minisig";
  write_file(file, bytes);
  // -x names the signature file; -l below makes a legacy signature and -t sets the trusted
  // comment.
  std::vector<std::string> argv = {"minisign", "-S", "-s", (dir_.path() / "key.sec").native(),
                                   "-m", file.native(), "-x", sig.native()};
  if (legacy) argv.push_back("-l");
  if (!trusted_comment.empty()) argv.insert(argv.end(), {"-t", trusted_comment});
  require_tool(argv);
  return read_file(sig);
}

TestCertificates::TestCertificates() {
  const std::string dir = dir_.path().native();
  // An unencrypted P-256 key valid for two days, spliced in after "openssl req -x509" for both
  // certificates.
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"};
  std::vector<std::string> ca = {"openssl", "req", "-x509", "-keyout", dir + "/ca.key", "-out", dir + "/ca.pem",
                                 "-subj", "/CN=keva-test-ca", "-addext", "basicConstraints=critical,CA:TRUE",
                                 "-addext", "keyUsage=critical,keyCertSign"};
  ca.insert(ca.begin() + 3, ec.begin(), ec.end());
  require_tool(ca);
  std::vector<std::string> server = {"openssl", "req", "-x509", "-keyout", dir + "/server.key", "-out",
                                     dir + "/server.pem", "-subj", "/CN=127.0.0.1", "-addext",
                                     "subjectAltName=IP:127.0.0.1", "-addext", "basicConstraints=critical,CA:FALSE",
                                     "-CA", dir + "/ca.pem", "-CAkey", dir + "/ca.key"};
  server.insert(server.begin() + 3, ec.begin(), ec.end());
  require_tool(server);
}

FakeUpdateServer::FakeUpdateServer(const TestCertificates& certs)
    : server_(certs.cert().c_str(), certs.key().c_str()) {
  // One catch-all route: the request is recorded and its handler copied under the lock, then run
  // outside it, so a slow handler does not hold the mutex; paths without a handler get 404.
  server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back({req.path, req.get_header_value("Accept"), req.get_header_value("User-Agent")});
      if (auto it = handlers_.find(req.path); it != handlers_.end()) handler = it->second;
    }
    if (handler)
      handler(req, res);
    else
      res.status = 404;
  });
  // Binding to any free loopback port, then waiting until the listening thread runs, so a request
  // sent right after construction is not refused.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake update server cannot listen");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeUpdateServer::~FakeUpdateServer() {
  // stop must come first, or the listening thread never returns and join blocks.
  server_.stop();
  thread_.join();
}

void FakeUpdateServer::on(const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[path] = std::move(handler);
}

std::string FakeUpdateServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<SeenRequest> FakeUpdateServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

FakeUpdateServer::Handler serve_bytes(std::string body, bool with_length, size_t piece) {
  // Shared so the copied handler and its providers can outlive this call.
  auto data = std::make_shared<std::string>(std::move(body));
  return [data, with_length, piece](const httplib::Request&, httplib::Response& res) {
    auto provide = [data, piece](size_t offset, httplib::DataSink& sink) {
      if (offset < data->size()) sink.write(data->data() + offset, std::min(piece, data->size() - offset));
      // Signals the end once this piece reaches the last byte: 4500 bytes in pieces of 1000 end at
      // offset 4000 after 500 bytes; an empty body ends at offset 0.
      if (offset + piece >= data->size()) sink.done();
      return true;
    };
    if (with_length)
      res.set_content_provider(data->size(), "application/octet-stream",
                               [data, piece](size_t offset, size_t, httplib::DataSink& sink) {
                                 // With a length, httplib keeps calling with the next offset until
                                 // the declared size is sent; each call writes at most one piece.
                                 sink.write(data->data() + offset, std::min(piece, data->size() - offset));
                                 return true;
                               });
    else
      res.set_chunked_content_provider("application/octet-stream", provide);
  };
}

FakeUpdateServer::Handler serve_json(const Json& body) {
  std::string text = body.dump();
  return [text](const httplib::Request&, httplib::Response& res) { res.set_content(text, "application/json"); };
}

FakeUpdateServer::Handler serve_status(int status) {
  return [status](const httplib::Request&, httplib::Response& res) { res.status = status; };
}

Status FakeApp::emit(const std::string& name, const Json& payload) {
  // When emit_fails is set, the event is not recorded and an error is returned.
  if (emit_fails) return AppError::internal("the main window's page is not ready");
  std::lock_guard lock(mutex_);
  events_.emplace_back(name, payload);
  return {};
}

void FakeApp::request_restart(const std::filesystem::path& program) {
  std::lock_guard lock(mutex_);
  restarts_.push_back(program);
}

std::vector<std::pair<std::string, Json>> FakeApp::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::filesystem::path> FakeApp::restarts() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

void* FakeApp::managed_value(std::type_index type) const {
  // Only PendingUpdateSlot is provided, pointing at the mutable slot; any other type gets nullptr.
  return type == std::type_index(typeid(PendingUpdateSlot)) ? const_cast<PendingUpdateSlot*>(&slot) : nullptr;
}

Json updater_config(const std::vector<std::string>& endpoints, const std::string& pubkey,
                    const std::optional<std::filesystem::path>& ca) {
  // caFile is added only when a CA is given, so std::nullopt leaves the default trust.
  Json updater = {{"endpoints", endpoints}, {"pubkey", pubkey}, {"windows", {{"installMode", "passive"}}}};
  if (ca) updater["caFile"] = ca->native();
  return Json{{"plugins", {{"updater", updater}}}};
}

std::string endpoint_template(const FakeUpdateServer& server) {
  return server.url("/api/app/keva/update/{{target}}/{{arch}}/{{current_version}}");
}

std::string fake_executable(size_t size, char filler) {
  // At least 64 bytes, the size of an ELF64 header; the first 7 are the magic, 64-bit class,
  // little-endian data and version 1.
  std::string bytes(std::max<size_t>(size, 64), filler);
  const std::string header = std::string("\x7f" "ELF\x02\x01\x01", 7);
  bytes.replace(0, header.size(), header);
  const uint16_t type = 3;  // position-independent executable
  const uint16_t machine = build_arch() == "aarch64" ? 183 : 62;
  // e_type at bytes 16-17 and e_machine at 18-19, little-endian; 183 is the ELF machine number for
  // aarch64, 62 for x86-64.
  bytes[16] = static_cast<char>(type & 0xff), bytes[17] = static_cast<char>(type >> 8);
  bytes[18] = static_cast<char>(machine & 0xff), bytes[19] = static_cast<char>(machine >> 8);
  return bytes;
}

Json manifest(const std::string& version, const std::string& url, const std::string& signature_b64) {
  return Json{{"version", version},
              {"notes", "修复若干问题"},
              {"pub_date", "2026-12-01T08:00:00Z"},
              {"platforms", {{"linux-" + *build_arch(), {{"url", url}, {"signature", signature_b64}}}}}};
}

Answer call_app(FakeApp& app, const std::string& name, const Json& args) {
  // Only app is set, unlike Workspace, which sets state.
  Services services;
  services.app = &app;
  return call(services, name, args);
}

}  // namespace keva::testing
