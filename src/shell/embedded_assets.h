// The page files compiled into the program at build time (tools/embed_assets.cpp), and the
// built-in configuration text. Nothing here is ever read from disk.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keva::shell {

// One embedded file: its path (beginning with "/") and its bytes as one raw Brotli stream.
struct EmbeddedAsset {
  std::string_view path;
  std::span<const unsigned char> brotli;
};

// Every file of the page folder; the order carries no meaning.
std::span<const EmbeddedAsset> embedded_assets();

// "'sha256-<base64>'" of each script file's text (line ends as LF), ready for a content policy.
std::span<const std::string_view> embedded_script_hashes();

// The built-in configuration (config/app-config.json) as compiled in.
std::string_view builtin_config_text();

// A file as served: its bytes and content type.
struct ServedFile {
  std::string content_type;
  std::string body;
};

// Looks `path` up by exact match ("/" and any path ending in "/" mean its "index.html") and
// decompresses it. None when the table has no such path or its stream does not decompress.
std::optional<ServedFile> serve_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// The content type of a file name: html, css and scripts as UTF-8 text ("text/javascript", which
// module scripts need), a few binary kinds, else "application/octet-stream".
std::string content_type_for(std::string_view path);

}  // namespace keva::shell
