// A build of the program for the update's end-to-end test only (never installed): its updater
// section comes from KEVA_TEST_UPDATER (JSON naming the fake server, the test key and its CA).
#include <cstdlib>

#include "lib.h"

int main() {
  keva::RunOptions options;
  options.adjust_config = [](keva::Json& config) {
    const char* section = std::getenv("KEVA_TEST_UPDATER");
    if (!section) return;
    keva::Json updater = keva::Json::parse(section, nullptr, false);
    if (updater.is_object()) config["plugins"]["updater"] = updater;
  };
  keva::run(options);
}
