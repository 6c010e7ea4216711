// A ZIP package built in memory, for the few fixed parts of an exported document. Every entry is
// Deflate-compressed (raw Deflate, level 6, window 15 bits, memLevel 8) and stamped 1980-01-01
// 00:00 (DOS date 0x0021, time 0); no extra fields, data descriptors, Zip64 records, encryption or
// comment are written. The same entries in the same order always give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace keva {

class ZipWriter {
 public:
  // Adds one entry, its name ASCII and under 64 KiB, its data under 4 GiB. Export with the
  // compressor's message when compressing fails or a size does not fit the format.
  Status add(std::string_view name, std::string_view data);

  // The central directory and end record appended; returns the whole package. The writer is
  // empty afterwards.
  std::string finish();

 private:
  struct Entry {
    std::string name;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
  };
  std::string out_;
  std::vector<Entry> entries_;
};

}  // namespace keva
