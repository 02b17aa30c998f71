// The table-set record DIR_CTSDEF of ds00.mds: its 8-byte key and its
// value, with the stored images of the file descriptor (SPC_DBF) and the
// sequence descriptor (SPC_SEQ) in their 32-bit layouts; one encoder and
// one decoder each.
//
// A table set is a row record (kind 30) followed by one part record per
// part file (31 LOB, 32 primary key, 33 index). Called by the table-set
// record operations and by table-set administration, which builds keys.
// Pure functions on caller buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "mds/storage/storage_blocks.h"

namespace mds::directory {

constexpr std::size_t kTableSetKeyLength = 8;
using TableSetKey = std::array<uint8_t, kTableSetKeyLength>;

// Record kinds (key byte 6).
constexpr uint8_t kTableSetRow = 30;
constexpr uint8_t kTableSetLob = 31;
constexpr uint8_t kTableSetPrimaryKey = 32;
constexpr uint8_t kTableSetIndex = 33;

constexpr std::size_t kTableSetValueHead = 200;
constexpr std::size_t kTableSetValueMax = 528;
constexpr std::size_t kTableSetCharsetMax = 64;
constexpr std::size_t kTableSetDirectoryMax = 257;
constexpr std::size_t kFileImageLength = 56;
constexpr std::size_t kSequenceImageLength = 32;

// The session layer's run-time mark in the options; stored as 0.
constexpr uint32_t kTableSetRunTimeMark = 0x40000000;

// Key bytes: container number (most significant first), data-source code,
// data-source version, table number (most significant first), kind, and
// the part ordinal (an index file's number - 1, else 0).
constexpr TableSetKey MakeTableSetKey(uint16_t container, uint8_t dsCode, uint8_t dsVersion,
                                      uint16_t table, uint8_t kind, uint8_t ordinal = 0) {
  return {static_cast<uint8_t>(container >> 8), static_cast<uint8_t>(container), dsCode,
          dsVersion, static_cast<uint8_t>(table >> 8), static_cast<uint8_t>(table), kind, ordinal};
}
// The first six key bytes, common to all records of one table set.
constexpr std::size_t kTableSetPrefix = 6;

// A table-set record's fields; the texts are views.
struct TableSetRecord {
  TableSetKey key{};
  int64_t createTime = 0;
  uint32_t options = 0;
  uint16_t partCount = 0;      // row record: part records that follow; else 0
  uint32_t reservedWord1 = 0;  // carried unchanged (a LOB part's segment counter)
  uint32_t reservedWord2 = 0;  // carried unchanged
  SPC_DBF file{};              // as stored: no run-time words
  SPC_SEQ sequence{};          // kinds 30 and 31; all 0 when unused
  std::string_view charset;    // 1..64 bytes
  std::string_view directory;  // 1..257 bytes, ending in '/'
};

constexpr std::size_t TableSetValueLength(std::size_t charset, std::size_t directory) {
  return kTableSetValueHead + charset + 1 + directory + 1;
}

// The stored images: the descriptor's own fields, every handle, mutex,
// flag and reserved word 0. The decoders leave those 0 and refuse a file
// name without its NUL.
void EncodeFileImage(const SPC_DBF& file, std::span<uint8_t, kFileImageLength> out);
bool DecodeFileImage(std::span<const uint8_t, kFileImageLength> image, SPC_DBF* file);
void EncodeSequenceImage(const SPC_SEQ& seq, std::span<uint8_t, kSequenceImageLength> out);
void DecodeSequenceImage(std::span<const uint8_t, kSequenceImageLength> image, SPC_SEQ* seq);

// Writes the value into `out` and returns its length; 0 (nothing written)
// when a text length is out of its range. The sequence image is written
// for kinds below 32 only; the run-time mark of the options is cleared.
std::size_t EncodeTableSetValue(const TableSetRecord& record,
                                std::span<uint8_t, kTableSetValueMax> out);

// Reads a value; false for a short or inconsistent one (lengths, offsets,
// NULs, kind, file name). The texts view `value`.
bool DecodeTableSetValue(std::span<const uint8_t> value, TableSetRecord* record);

}  // namespace mds::directory
