/*
 * Serves the page files compiled into the program. serve_asset finds a path in the asset table,
 * unpacks its Brotli stream with decompress, and labels it with content_type_for by its suffix.
 */
#include "shell/embedded_assets.h"

#include <brotli/decode.h>

#include <memory>

namespace keva::shell {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::optional<std::string> decompress(std::span<const unsigned char> stream) {
  // Decodes in steps through a 64 KiB stack buffer, appending what each step wrote; the decoder
  // state is freed on every return.
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  uint8_t buffer[64 * 1024];
  for (;;) {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    // Success counts only when the whole input was used: bytes left after the stream's end give
    // none.
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return available_in == 0 ? std::optional(out) : std::nullopt;
    // A truncated stream (one that needs more input) or a decoding error gives none.
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
}

}  // namespace

std::string content_type_for(std::string_view path) {
  struct Kind {
    std::string_view suffix, type;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html; charset=utf-8"},   {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},           {".svg", "image/svg+xml"},
      {".png", "image/png"},                   {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
  };
  // Suffixes are compared with case, so "INDEX.HTML" falls through to the default.
  for (const Kind& k : kKinds)
    if (ends_with(path, k.suffix)) return std::string(k.type);
  return "application/octet-stream";
}

std::optional<ServedFile> serve_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  std::string wanted(path);
  // "/docs/" is looked up as "/docs/index.html".
  if (!wanted.empty() && wanted.back() == '/') wanted += "index.html";
  for (const EmbeddedAsset& asset : table) {
    if (asset.path != wanted) continue;
    std::optional<std::string> body = decompress(asset.brotli);
    if (!body) return std::nullopt;
    return ServedFile{content_type_for(wanted), std::move(*body)};
  }
  return std::nullopt;
}

}  // namespace keva::shell
