/*
 * Packs, unpacks and holds the large bodies that pass between the layer and the page.
 * array_in_pieces cuts a large top-level JSON array into lines of smaller arrays. deflate_raw
 * packs a text into one raw DEFLATE stream on up to four threads, and inflate_raw unpacks a posted
 * body within a size limit. KeptBodies is the token-keyed table, under one mutex, in which bodies
 * wait until their own execution context takes them once.
 */
#include "shell/kept_bodies.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "util/ids.h"

namespace keva::shell {

namespace {

// Each piece of deflate_raw's input is this many bytes; the last one may be shorter.
constexpr size_t kPiece = 256 * 1024;
constexpr size_t kMaxThreads = 4;

// One piece of the stream: a full flush ends it on a byte boundary with nothing pending, so the
// next piece (made with a fresh dictionary) may follow it directly; only the last one finishes.
std::string deflate_piece(std::string_view text, bool last) {
  z_stream z{};
  // Level 1: the fastest; a reply is packed once and read once.
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized from deflateBound, the most this input can pack to, so one deflate call
  // takes all of the input.
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string array_in_pieces(std::string_view json, size_t piece) {
  // Short texts, and any text not starting with '[', come back unchanged.
  if (json.size() <= piece || json.front() != '[') return std::string(json);
  std::string out;
  out.reserve(json.size() + 3 * (json.size() / piece + 1));
  const char* const begin = json.data();
  const char* const end = begin + json.size();
  const char* since = begin;  // where the piece being cut begins
  int depth = 0;
  for (const char* p = begin; p < end; ++p) {
    switch (*p) {
      case '"':
        // Past the string: its end is the next quote after an even run of backslashes.
        for (;;) {
          p = static_cast<const char*>(std::memchr(p + 1, '"', size_t(end - p - 1)));
          if (!p) return std::string(json);  // not JSON: left whole
          const char* q = p;
          while (q[-1] == '\\') --q;
          if ((p - q) % 2 == 0) break;
        }
        break;
      case '[':
      case '{':
        ++depth;
        break;
      case ']':
      case '}':
        --depth;
        break;
      case ',':
        // Only commas of the top-level array cut, and only once the piece so far reaches `piece`
        // bytes: "[1,2,3]" with piece 2 gives "[1]\n[2,3]".
        if (depth == 1 && size_t(p - since) >= piece) {
          out.append(since, p);
          out += "]\n[";
          since = p + 1;
        }
        break;
      default:
        break;
    }
  }
  out.append(since, end);
  return out;
}

std::string deflate_raw(std::string_view text) {
  // An empty text still makes one piece, which Z_FINISH turns into a valid empty stream; 600 KiB
  // gives three pieces.
  const size_t pieces = std::max<size_t>(1, (text.size() + kPiece - 1) / kPiece);
  const size_t threads = std::min({pieces, kMaxThreads, size_t(std::max(1u, std::thread::hardware_concurrency()))});
  std::vector<std::string> packed(pieces);
  // Thread t packs pieces t, t + threads and so on. Each slot of `packed` is written by one thread
  // only, and the joins below come before any slot is read.
  auto pack = [&](size_t first) {
    for (size_t i = first; i < pieces; i += threads)
      packed[i] = deflate_piece(text.substr(i * kPiece, kPiece), i + 1 == pieces);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) helpers.emplace_back(pack, t);
  // The calling thread packs its share as thread 0.
  pack(0);
  for (std::thread& h : helpers) h.join();
  std::string out;
  size_t total = 0;
  for (const std::string& p : packed) total += p.size();
  out.reserve(total);
  // The pieces join in order, and only the last one ends the stream.
  for (const std::string& p : packed) out += p;
  return out;
}

std::optional<std::string> inflate_raw(std::string_view packed, size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  std::string out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    const size_t used = out.size();
    // The buffer grows by doubling from 64 KiB, but never past limit + 1, because one byte over
    // the limit is how an oversized stream shows. With limit 100, out holds at most 101 bytes, and
    // a 101st byte ends the loop with none.
    out.resize(std::min(limit + 1, std::max<size_t>(used * 2, 64 * 1024)));
    z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    z.avail_out = static_cast<uInt>(out.size() - used);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
    // Z_BUF_ERROR with no input left means the stream stops short of its end.
    if (out.size() > limit || (rc == Z_BUF_ERROR && z.avail_in == 0)) break;
  }
  inflateEnd(&z);
  // Bytes left after the end of the stream also give none.
  if (rc != Z_STREAM_END || z.avail_in != 0 || out.size() > limit) return std::nullopt;
  return out;
}

std::string KeptBodies::put(int64_t context_id, std::string body) {
  // The token is made before the lock is taken.
  std::string token = new_record_id();
  std::lock_guard lock(mutex_);
  kept_[token] = Kept{context_id, std::move(body)};
  return token;
}

void KeptBodies::put_as(std::string token, int64_t context_id, std::string body) {
  std::lock_guard lock(mutex_);
  // Assigning over an existing token replaces its body and gives it a fresh order. Bodies kept by
  // put have order 0 and never count toward kMaxChosen.
  kept_[std::move(token)] = Kept{context_id, std::move(body), ++chosen_count_};
  size_t chosen = 0;
  auto oldest = kept_.end();
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->second.chosen_order == 0) continue;
    ++chosen;
    if (oldest == kept_.end() || it->second.chosen_order < oldest->second.chosen_order) oldest = it;
  }
  // At most one entry goes per call, matching the one entry each call adds.
  if (chosen > kMaxChosen) kept_.erase(oldest);
}

std::optional<std::string> KeptBodies::take(std::string_view token, int64_t context_id) {
  std::lock_guard lock(mutex_);
  auto it = kept_.find(token);
  // A wrong context leaves the entry in place.
  if (it == kept_.end() || it->second.context_id != context_id) return std::nullopt;
  std::string body = std::move(it->second.body);
  kept_.erase(it);
  return body;
}

void KeptBodies::keep_only(int64_t context_id) {
  std::lock_guard lock(mutex_);
  // With 0, every entry goes, whatever its context.
  std::erase_if(kept_, [&](const auto& entry) { return context_id == 0 || entry.second.context_id != context_id; });
}

size_t KeptBodies::size() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

}  // namespace keva::shell
