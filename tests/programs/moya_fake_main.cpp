// moya-fake: the stand-in 墨芽 assistant service as a program of its own, for the end-to-end tests
// of the assistant page (built with the tests, never installed).
//
//   build/moya-fake [--port N] [--secondary-port N]
//
// It listens on 127.0.0.1 (free ports unless given), writes one line of JSON to stdout once it
// accepts connections:
//
//   {"base":"http://127.0.0.1:40123","port":40123,"secondaryPort":40124}
//
// and serves until SIGTERM or SIGINT. Point the program at it with KEVA_MOYA_API=<base>.
//
// Out of the box the six service routes give the usual happy answers: SMS code (expiresIn 300),
// registration (token tok-reg), login (token tok-1), profile (13800138000, 张律师, points 10),
// balance (points 25) and feedback. Drive it over HTTP on the primary port:
//
//   POST /__fake/route     {"method":"GET","path":"/api/billing/balance",
//                           "status":200, "body":"{\"code\":0,\"data\":{\"points\":1200}}"}
//       replaces one route's answer. Keys besides method and path (all optional): status,
//       contentType, headers {name: value}, body (text) or bodyBase64 (raw bytes), delayMs (before
//       the head), stallMs (after the head), drop ("beforeHead" | "midBody"), redirect ("secondary"
//       or a URL), redirectStatus.
//   POST /__fake/reset     every route back to its usual answer, the record cleared
//   POST /__fake/clear     the record cleared
//   GET  /__fake/requests  the requests so far: [{listener, method, path, headers, body,
//                          bodyBase64}, ...]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "fakes/moya_fake.h"

int main(int argc, char** argv) {
  int port = 0;
  int secondary_port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--secondary-port") == 0 && i + 1 < argc) {
      secondary_port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: moya-fake [--port N] [--secondary-port N]\n");
      return 2;
    }
  }
  // The listener threads must not take the stop signals: the main thread waits for them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  keva::fakes::MoyaFake fake(port, secondary_port);
  fake.enable_control_routes();
  const nlohmann::json ready = {{"base", fake.base_url()}, {"port", fake.port()}, {"secondaryPort", fake.secondary_port()}};
  std::printf("%s\n", ready.dump().c_str());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop, &signal_number);
  return 0;
}
