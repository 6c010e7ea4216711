// Replies too large to travel well as a protocol argument: the layer packs each one, keeps it
// under a one-time token, and the page fetches it from the own origin (decision 38).
//
// Thread rules: `put` may be called from any thread (replies come from task threads too);
// `take` and `keep_only` run on the event loop. One lock guards the table.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace keva::shell {

// Replies of this many bytes of JSON text or more are fetched; smaller ones travel as arguments.
inline constexpr size_t kFetchedReplyMin = 16 * 1024;

// The path under the own origin at which the page fetches a kept reply: this prefix + the token.
inline constexpr std::string_view kReplyPathPrefix = "/~reply/";

// A large array reply is read by the page piece by piece, so that no single step of reading it
// holds up the page for long: `json` (compact JSON text) with its top-level array, when it is one,
// cut into arrays of about `piece` bytes, one per line ("[a,b]\n[c]"). Compact JSON has no line
// break of its own, so each line is one piece; any other value stays one line.
std::string array_in_pieces(std::string_view json, size_t piece);
inline constexpr size_t kReplyPiece = 256 * 1024;

// `text` as one raw DEFLATE stream (what the page inflates with DecompressionStream("deflate-raw")).
// Large texts are packed in pieces on several threads; the pieces join into one valid stream.
std::string deflate_raw(std::string_view text);

class ReplyStore {
 public:
  // Keeps `body` for the page whose execution context is `context_id`; returns its token, an
  // unguessable random text.
  std::string put(int64_t context_id, std::string body);

  // The body kept under `token` for `context_id`, removed from the table: a token answers once.
  // None for an unknown token, or one kept for another context (which then stays kept).
  std::optional<std::string> take(std::string_view token, int64_t context_id);

  // Drops every reply kept for a context other than `context_id` (0: drops all), once that page
  // is gone.
  void keep_only(int64_t context_id);

  size_t size() const;

 private:
  struct Kept {
    int64_t context_id;
    std::string body;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Kept, std::less<>> kept_;
};

}  // namespace keva::shell
