/*
 * Reads a ZIP package from its end. It takes the 22-byte end record, walks each central directory
 * entry, compares it with the entry's local header, inflates the data and checks size and CRC. The
 * first structural fault returns a ZipRead with no entries and a description. A package with an
 * archive comment fails, because the end record must sit in the last 22 bytes.
 */
#include "zip_reader.h"

#include <zlib.h>

namespace keva::testing {

namespace {

// Reads little-endian fields in order. An overrun clears ok and yields 0 or an empty string, so a
// parse can go on and check ok once.
struct Cursor {
  std::string_view bytes;
  size_t at = 0;
  bool ok = true;
  uint32_t get(int n) {
    if (at + size_t(n) > bytes.size()) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    // Lowest byte first: the bytes 0x01 0x02 read as 0x0201.
    for (int i = 0; i < n; ++i) v |= uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    at += size_t(n);
    return v;
  }
  std::string take(size_t n) {
    if (at + n > bytes.size()) {
      ok = false;
      return {};
    }
    std::string s(bytes.substr(at, n));
    at += n;
    return s;
  }
};

bool inflate_raw(std::string_view in, size_t size, std::string& out) {
  out.assign(size, '\0');
  z_stream z{};
  // -15 selects raw deflate with no zlib header or trailer, as ZIP entries store it.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  int rc = inflate(&z, Z_FINISH);
  // The read succeeds only if the stream ends, fills exactly the declared size and uses every
  // input byte; more output than size stops at the buffer's end without Z_STREAM_END.
  bool whole = rc == Z_STREAM_END && z.total_out == size && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

}  // namespace

uint32_t crc32_of(std::string_view data) {
  return uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

ZipRead read_zip(std::string_view package) {
  ZipRead r;
  // 22 bytes is the size of an end record with no comment.
  if (package.size() < 22) return {{}, 0, "too short"};
  Cursor end{package, package.size() - 22};
  if (end.get(4) != 0x06054B50) return {{}, 0, "no end record in the last 22 bytes"};
  const uint32_t disk = end.get(2), directory_disk = end.get(2), here = end.get(2), total = end.get(2);
  const uint32_t directory_size = end.get(4), directory_offset = end.get(4);
  r.comment_length = uint16_t(end.get(2));
  // Entries on this disk must equal the total, and both disk numbers must be zero.
  if (disk || directory_disk || here != total) return {{}, 0, "multi-disk fields"};
  // The directory must end exactly where the end record begins, with no gap.
  if (size_t(directory_offset) + directory_size != package.size() - 22) return {{}, 0, "directory not before end"};
  Cursor dir{package, directory_offset};
  for (uint32_t i = 0; i < total; ++i) {
    ZipEntry e;
    if (dir.get(4) != 0x02014B50) return {{}, 0, "bad central signature"};
    e.version_made_by = uint16_t(dir.get(2));
    e.version_needed = uint16_t(dir.get(2));
    e.flags = uint16_t(dir.get(2));
    e.method = uint16_t(dir.get(2));
    e.dos_time = uint16_t(dir.get(2));
    e.dos_date = uint16_t(dir.get(2));
    e.crc = dir.get(4);
    e.compressed_size = dir.get(4);
    e.size = dir.get(4);
    const uint32_t name_length = dir.get(2);
    e.extra_length = uint16_t(dir.get(2));
    e.comment_length = uint16_t(dir.get(2));
    dir.get(2);  // disk
    dir.get(2);  // internal attributes
    e.external_attributes = dir.get(4);
    const uint32_t offset = dir.get(4);
    e.name = dir.take(name_length);
    dir.take(e.extra_length + e.comment_length);
    // One ok check covers every read of this entry, because failed reads return zero or empty.
    if (!dir.ok) return {{}, 0, "central directory cut short"};

    Cursor local{package, offset};
    if (local.get(4) != 0x04034B50) return {{}, 0, "bad local signature of " + e.name};
    // && stops at the first mismatch, which fails the entry anyway.
    const bool same = local.get(2) == e.version_needed && local.get(2) == e.flags && local.get(2) == e.method &&
                      local.get(2) == e.dos_time && local.get(2) == e.dos_date && local.get(4) == e.crc &&
                      local.get(4) == e.compressed_size && local.get(4) == e.size;
    const uint32_t local_name_length = local.get(2), local_extra = local.get(2);
    if (!same || local.take(local_name_length) != e.name || local_extra != e.extra_length)
      return {{}, 0, "local header differs from the directory for " + e.name};
    local.take(local_extra);
    const std::string compressed = local.take(e.compressed_size);
    if (!local.ok) return {{}, 0, "data cut short for " + e.name};
    if (!inflate_raw(compressed, e.size, e.data)) return {{}, 0, "data does not inflate to its size: " + e.name};
    if (crc32_of(e.data) != e.crc) return {{}, 0, "CRC mismatch for " + e.name};
    r.entries.push_back(std::move(e));
  }
  // After `total` entries, the cursor must land exactly at the directory's end.
  if (dir.at != size_t(directory_offset) + directory_size) return {{}, 0, "directory size mismatch"};
  return r;
}

}  // namespace keva::testing
