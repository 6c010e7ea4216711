// The DevTools pipe's framing: however the stream is cut into reads, the messages are exactly
// the NUL-terminated pieces of the whole stream, in order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "shell/cdp_pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets how the rest is cut into reads.
  const unsigned cut = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> expected;
  size_t start = 0;
  for (size_t nul; (nul = stream.find('\0', start)) != std::string_view::npos; start = nul + 1)
    expected.emplace_back(stream.substr(start, nul - start));

  keva::shell::NulFramer framer;
  std::vector<std::string> got;
  size_t pos = 0;
  for (unsigned step = 0; pos < stream.size(); ++step) {
    const size_t length = std::min<size_t>(stream.size() - pos, 1 + (cut * (step + 7)) % 61);
    for (std::string& message : framer.feed(stream.substr(pos, length))) got.push_back(std::move(message));
    pos += length;
  }
  FUZZ_CHECK(got == expected);
  return 0;
}
