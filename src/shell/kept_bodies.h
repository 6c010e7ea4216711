// Large calls and replies travel as bodies of requests of the own origin, which the layer
// intercepts, instead of as protocol arguments, which cost the browser far more per byte.
// A reply waits here, packed, until the page fetches it; a large call waits here, as the page
// posted it, until the page's call names it. Each body belongs to one page (its
// execution context) and is taken once, under a token nobody can guess.
//
// Thread rules: `put` may be called from any thread (replies come from task threads too); the
// rest runs on the event loop. One lock guards the table.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace keva::shell {

// Calls and replies of this many bytes of JSON text or more travel as bodies.
inline constexpr size_t kBodyMin = 16 * 1024;

// The paths under the own origin: the page fetches a reply at the first + its token, and posts a
// large call to the second + a token of its own (the bridge script names the same path).
inline constexpr std::string_view kReplyPathPrefix = "/~reply/";
inline constexpr std::string_view kCallPathPrefix = "/~call/";

// A large array reply is read by the page piece by piece, so that no single step of reading it
// holds up the page for long: `json` (compact JSON text) with its top-level array, when it is one,
// cut into arrays of about `piece` bytes, one per line ("[a,b]\n[c]"). Compact JSON has no line
// break of its own, so each line is one piece; any other value stays one line.
std::string array_in_pieces(std::string_view json, size_t piece);
inline constexpr size_t kReplyPiece = 256 * 1024;

// `text` as one raw DEFLATE stream (what the page inflates with DecompressionStream("deflate-raw")).
// Large texts are packed in pieces on several threads; the pieces join into one valid stream.
std::string deflate_raw(std::string_view text);

// The text of one raw DEFLATE stream (what the page packs with CompressionStream("deflate-raw")),
// or none when it is not one, or would inflate beyond `limit` bytes.
std::optional<std::string> inflate_raw(std::string_view packed, size_t limit);

class KeptBodies {
 public:
  // Keeps `body` for the page whose execution context is `context_id`; returns its token, an
  // unguessable random text.
  std::string put(int64_t context_id, std::string body);
  // Keeps `body` under a token the page chose; at most `kMaxChosen` such bodies wait at a time
  // (the oldest goes first).
  void put_as(std::string token, int64_t context_id, std::string body);
  static constexpr size_t kMaxChosen = 8;

  // The body kept under `token` for `context_id`, removed from the table: a token answers once.
  // None for an unknown token, or one kept for another context (which then stays kept).
  std::optional<std::string> take(std::string_view token, int64_t context_id);

  // Drops every body kept for a context other than `context_id` (0: drops all), once that page
  // is gone.
  void keep_only(int64_t context_id);

  size_t size() const;

 private:
  struct Kept {
    int64_t context_id;
    std::string body;
    uint64_t chosen_order = 0;  // for a token the page chose: the order it came in, else 0
  };
  mutable std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> kept_;
  uint64_t chosen_count_ = 0;
};

}  // namespace keva::shell
