/*
 * Writes a ZIP archive into one growing string. add appends each entry's local header, name and
 * raw Deflate data at once, and records the entry's CRC, sizes and offset. finish then appends the
 * central directory built from those records, followed by the end record. Every add must come
 * before finish, which empties the writer.
 */
#include "deliverables/zip_writer.h"

#include <zlib.h>

#include <limits>
#include <utility>

namespace keva {

namespace {

constexpr uint16_t kVersionNeeded = 20;      // 2.0: Deflate
constexpr uint16_t kVersionMadeBy = 0x0314;  // Unix host, 2.0
constexpr uint16_t kDeflate = 8;
constexpr uint16_t kDosTime = 0x0000;
constexpr uint16_t kDosDate = 0x0021;            // 1980-01-01
constexpr uint32_t kExternalAttributes = 0100644u << 16;  // a regular file, rw-r--r--

void put16(std::string& out, uint16_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}
void put32(std::string& out, uint32_t v) {
  put16(out, uint16_t(v & 0xFFFF));
  put16(out, uint16_t(v >> 16));
}

// Raw Deflate of `data` appended to `out`; the number of bytes appended, or the zlib message.
Result<uint32_t> deflate_into(std::string& out, std::string_view data) {
  z_stream z{};
  // A window of -15 makes zlib emit raw Deflate without its own header and checksum, which is the
  // form ZIP's method 8 stores.
  int rc = deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) return AppError::export_failed(zError(rc));
  const size_t start = out.size();
  // Reserving deflateBound bytes lets a single Z_FINISH call complete, so any result other than
  // Z_STREAM_END is treated as a failure.
  out.resize(start + deflateBound(&z, uLong(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data() + start);
  z.avail_out = uInt(out.size() - start);
  rc = deflate(&z, Z_FINISH);
  const size_t written = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) {
    // The reserved room is cut away again, leaving `out` as it was on entry.
    out.resize(start);
    return AppError::export_failed(rc == Z_OK ? "deflate output too small" : zError(rc));
  }
  out.resize(start + written);
  return uint32_t(written);
}

}  // namespace

Status ZipWriter::add(std::string_view name, std::string_view data) {
  constexpr size_t kMax32 = std::numeric_limits<uint32_t>::max();
  if (name.size() > std::numeric_limits<uint16_t>::max()) return AppError::export_failed("entry name too long");
  // Sizes and offsets must fit 32 bits without Zip64; deflateBound keeps the output below twice
  // the input for sizes this large.
  if (data.size() >= kMax32 / 2 || out_.size() + data.size() * 2 + name.size() + 64 >= kMax32)
    return AppError::export_failed("package larger than 4 GiB");
  // With 1 GiB of data and a 2.5 GiB package so far, 2.5 plus 2 GiB already reaches kMax32, so
  // such an entry is refused before anything is written.
  Entry e;
  e.name = std::string(name);
  e.crc = uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  e.size = uint32_t(data.size());
  e.offset = uint32_t(out_.size());

  put32(out_, 0x04034B50);
  put16(out_, kVersionNeeded);
  put16(out_, 0);  // flags
  put16(out_, kDeflate);
  put16(out_, kDosTime);
  put16(out_, kDosDate);
  put32(out_, e.crc);
  const size_t compressed_size_at = out_.size();
  put32(out_, 0);  // compressed size, filled in below
  put32(out_, e.size);
  put16(out_, uint16_t(name.size()));
  put16(out_, 0);  // extra field length
  out_ += name;
  Result<uint32_t> compressed = deflate_into(out_, data);
  if (!compressed.ok()) {
    // Cutting back to the entry's offset removes its partial header and name; a failed add leaves
    // the package unchanged and records no entry.
    out_.resize(e.offset);
    return std::move(compressed).error();
  }
  e.compressed_size = *compressed;
  // Patches the four little-endian bytes of the zero placeholder, since the compressed size is
  // only known after deflating.
  for (int i = 0; i < 4; ++i) out_[compressed_size_at + i] = char((e.compressed_size >> (8 * i)) & 0xFF);
  entries_.push_back(std::move(e));
  return {};
}

std::string ZipWriter::finish() {
  // The directory starts right after the last entry's data and lists the entries in the order they
  // were added.
  const uint32_t directory_offset = uint32_t(out_.size());
  for (const Entry& e : entries_) {
    put32(out_, 0x02014B50);
    put16(out_, kVersionMadeBy);
    put16(out_, kVersionNeeded);
    put16(out_, 0);  // flags
    put16(out_, kDeflate);
    put16(out_, kDosTime);
    put16(out_, kDosDate);
    put32(out_, e.crc);
    put32(out_, e.compressed_size);
    put32(out_, e.size);
    put16(out_, uint16_t(e.name.size()));
    put16(out_, 0);  // extra field length
    put16(out_, 0);  // comment length
    put16(out_, 0);  // disk number
    put16(out_, 0);  // internal attributes
    put32(out_, kExternalAttributes);
    put32(out_, e.offset);
    out_ += e.name;
  }
  const uint32_t directory_size = uint32_t(out_.size()) - directory_offset;
  put32(out_, 0x06054B50);
  put16(out_, 0);  // this disk
  put16(out_, 0);  // disk of the central directory
  put16(out_, uint16_t(entries_.size()));
  put16(out_, uint16_t(entries_.size()));
  put32(out_, directory_size);
  put32(out_, directory_offset);
  put16(out_, 0);  // comment length
  // Clearing entries_ and taking out_ leaves an empty writer, so a later add starts a new package
  // at offset 0.
  entries_.clear();
  return std::exchange(out_, std::string());
}

}  // namespace keva
