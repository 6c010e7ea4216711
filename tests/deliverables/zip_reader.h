// A small reader of the ZIP packages the exports write, for tests: the central directory's
// entries with their fixed fields, each checked against its local header, and their data
// inflated. Any structural fault fails the read with a description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keva::testing {

struct ZipEntry {
  std::string name;
  uint16_t version_made_by = 0;
  uint16_t version_needed = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  uint16_t dos_date = 0;
  uint32_t crc = 0;
  uint32_t compressed_size = 0;
  uint32_t size = 0;
  uint16_t extra_length = 0;    // central and local alike (a mismatch is a fault)
  uint16_t comment_length = 0;
  uint32_t external_attributes = 0;
  std::string data;             // inflated; its CRC-32 and size checked against the directory's
};

struct ZipRead {
  std::vector<ZipEntry> entries;
  uint16_t comment_length = 0;
  std::string fault;  // empty when the package reads cleanly
};

ZipRead read_zip(std::string_view package);

// CRC-32 as the ZIP format uses it.
uint32_t crc32_of(std::string_view data);

}  // namespace keva::testing
