// Test helper: table definition blocks laid out as the table, key and index
// administration builds them (every column, key and index field a value of
// its own, so a field moved or dropped on the way through a file shows),
// and a byte-for-byte comparison of two blocks' parts.
//
//   DefinitionShape shape = ShapeOf(7);
//   shape.key = true;
//   OwnedDefinition def = MakeDefinition(shape);
//   Dir_TblWrite(ctl, nullptr, def.get(), {}, &fb, DIR_FLAG_CREATE);
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mds/directory/column_record.h"
#include "mds/directory/definition_record.h"

namespace mds::directory::testing {

// Tells MakeDefinition which parts to build; the default is table 7 with three short-named columns
// and no key or index.
struct DefinitionShape {
  uint16_t table = 7;
  std::size_t columns = 3;
  bool longest = false;  // 128-byte names, 64-byte character sets and collations
  bool key = false;
  std::size_t keyColumns = 2;
  std::size_t keySegments = 3;
  std::vector<uint8_t> indexes;  // index numbers 1..16
  // Every listed index gets the same column and segment counts, so all index parts have one size.
  std::size_t indexColumns = 2;
  std::size_t indexSegments = 3;
};

// Three columns, no key, no index.
inline DefinitionShape ShapeOf(uint16_t table) {
  DefinitionShape s;
  s.table = table;
  return s;
}

// 1,024 columns, a key of 64 columns with 192 segments and 16 indexes of
// 16 columns with 48 segments, every name 128 bytes.
inline DefinitionShape LargestShape(uint16_t table) {
  DefinitionShape s;
  s.table = table;
  s.columns = kMaxColumns;
  s.longest = true;
  s.key = true;
  s.keyColumns = kMaxKeyColumns;
  s.keySegments = 192;
  for (uint8_t n = 1; n <= kMaxIndexes; ++n) s.indexes.push_back(n);
  s.indexColumns = kMaxIndexColumns;
  s.indexSegments = 48;
  return s;
}

struct DefinitionDeleter {
  // Lets OwnedDefinition hand the block to FreeDefinition when it goes out of scope.
  void operator()(DIR_TBLDEF* def) const { FreeDefinition(def); }
};
using OwnedDefinition = std::unique_ptr<DIR_TBLDEF, DefinitionDeleter>;

namespace detail {

inline std::string Text(std::size_t length, char fill, std::string_view shortText) {
  return length != 0 ? std::string(length, fill) : std::string(shortText);
}

struct ColumnTexts {
  std::string name, charset, collation;
};
// In short shapes, column p is named "C" followed by p, gets charset "UTF-8" on odd positions and
// collation "binary" on multiples of 3. So p = 3 gets all three texts, and p = 2 gets only "C2".
inline ColumnTexts TextsOf(const DefinitionShape& s, std::size_t position) {
  if (s.longest) {
    return {std::string(kPartNameMax, static_cast<char>('a' + position % 26)),
            std::string(kColumnTextMax, 'c'), std::string(kColumnTextMax, 'o')};
  }
  std::string name = "C";
  name += std::to_string(position);
  return {name, position % 2 ? "UTF-8" : "",
          position % 3 == 0 ? "binary" : ""};
}
inline std::string PartName(const DefinitionShape& s, std::string_view shortName) {
  return s.longest ? std::string(kPartNameMax, 'p') : std::string(shortName);
}

// Fills a key or index part in place. `seed` is 0 for the key and the index number for an index,
// and it offsets every number so no two parts match by accident. The name follows the fixed
// struct, and segments start at the next 8-byte boundary after the name and one spare byte.
template <typename Part>
void FillPart(Part* p, const DefinitionKey& key, std::string_view name, std::size_t columns,
              std::size_t segments, uint32_t seed) {
  std::memcpy(p->key, key.data(), key.size());
  // Uses the same PartBytes inputs the caller used to size the key or index area, so the part fits
  // its space.
  p->size = static_cast<uint16_t>(PartBytes(sizeof(Part), name.size(), segments));
  p->createTime = 1700000000 + seed;
  p->options = seed & 1;
  p->pageSize = 4096 + seed;
  p->keyLength = static_cast<uint16_t>(40 + seed);
  p->columnCount = static_cast<uint8_t>(columns);
  p->segmentCount = static_cast<uint8_t>(segments);
  p->segmentOffset = static_cast<uint16_t>(RoundUp8(sizeof(Part) + name.size() + 1));
  for (std::size_t i = 0; i < columns; ++i) p->columns[i] = static_cast<uint16_t>(i + 1 + seed);
  for (std::size_t i = 0; i < sizeof p->digest; ++i) p->digest[i] = static_cast<uint8_t>(seed + i);
  p->nameLength = static_cast<uint8_t>(name.size());
  auto* bytes = reinterpret_cast<uint8_t*>(p);
  std::memcpy(bytes + sizeof(Part), name.data(), name.size());
  auto* elems = reinterpret_cast<MDS_KEY_ELEM*>(bytes + p->segmentOffset);
  for (std::size_t s = 0; s < segments; ++s) {
    elems[s].kind = static_cast<uint8_t>(1 + (s + seed) % 13);
    elems[s].flags = static_cast<uint8_t>(s & 7);
    elems[s].length = static_cast<uint16_t>(s + seed + 1);
    elems[s].colIndex = static_cast<uint16_t>(s % 1024);
  }
}

}  // namespace detail

// Works in two passes. The first pass sizes every column entry, rounded up to 8 bytes, and sums
// the sizes into columnAreaSize, so all area sizes are set before NewDefinition receives the
// fields. The second pass writes the entries and points columns[] at them, then fills the key and
// index parts and marks their columns.
inline OwnedDefinition MakeDefinition(const DefinitionShape& s) {
  DIR_TBLDEF_FIELDS f{};
  std::vector<std::size_t> columnBytes;
  for (std::size_t p = 1; p <= s.columns; ++p) {
    const auto t = detail::TextsOf(s, p);
    columnBytes.push_back(RoundUp8(ColumnValueLength(t.name.size(), t.charset.size(), t.collation.size())));
    f.columnAreaSize += static_cast<uint32_t>(columnBytes.back());
  }
  const std::string keyName = detail::PartName(s, "PK");
  const std::string indexName = detail::PartName(s, "IX");
  f.createTime = 1700000000 + s.table;
  f.flags = MDS_TBLFLG_ALWAYS | (s.key ? MDS_TBLFLG_PRIMARY_KEY : 0) | (s.indexes.empty() ? 0 : MDS_TBLFLG_INDEXES);
  f.pageSize = 8192;
  if (s.key) f.keyPartSize = static_cast<uint16_t>(PartBytes(sizeof(DIR_TBLKEY), keyName.size(), s.keySegments));
  const std::size_t indexBytes = PartBytes(sizeof(DIR_TBLIDX), indexName.size(), s.indexSegments);
  // Every index part has indexBytes bytes, so the area is that size times the number of indexes.
  f.indexAreaSize = static_cast<uint16_t>(indexBytes * s.indexes.size());
  f.extRowLen = 1001;
  f.intRowLen = 1002;
  f.intFixLen = 1003;
  f.columnCount = static_cast<uint16_t>(s.columns);
  f.cntNullCol = 2;
  f.cntVaryCol = 3;
  f.cntLobCol = 4;
  f.cntLobEds = 5;
  f.cntVirtCol = 6;
  f.cntSpecCol = 7;
  f.cntEvdCol = 8;
  f.cntMueCol = 9;
  for (int i = 0; i < 4; ++i) f.counts[i] = static_cast<uint16_t>(10 + i);
  f.indexCount = static_cast<uint8_t>(s.indexes.size());
  f.prefixLength = 8;
  f.nullVecLen = 8;
  f.dsCode = 0x16;
  f.tableVersion = 1;
  f.tableSetCount = 1;
  const uint8_t slot[4] = {0x00, 0x01, 0x16, 0x01};
  std::memcpy(f.tableSets[0], slot, 4);

  OwnedDefinition def(NewDefinition(MakeDefinitionKey(s.table).data(), f, true));
  // Byte offset of the next column entry; entries pack with no gaps because each size is already a
  // multiple of 8.
  std::size_t at = 0;
  for (std::size_t p = 1; p <= s.columns; ++p) {
    const auto t = detail::TextsOf(s, p);
    auto* c = reinterpret_cast<DIR_TBLCOL*>(def->columnArea + at);
    const DefinitionKey key = MakeColumnKey(s.table, static_cast<uint16_t>(p));
    std::memcpy(c->key, key.data(), key.size());
    c->size = static_cast<uint16_t>(columnBytes[p - 1]);
    c->options = static_cast<uint32_t>(p % 7);
    c->valueLength = static_cast<uint32_t>(p * 3);
    c->rowLength = static_cast<uint16_t>(p + 1);
    c->sequenceNumber = static_cast<uint16_t>(p);
    c->extOffset = static_cast<uint16_t>(p * 5);
    c->intOffset = static_cast<uint16_t>(p * 6);
    c->nullNumber = static_cast<uint16_t>(p);
    c->words[0] = 1;
    c->words[1] = 2;
    c->words[2] = 3;
    c->precision = static_cast<uint16_t>(p % 38);
    c->scale = static_cast<uint16_t>(p % 5);
    c->category = static_cast<uint8_t>(p % 16);
    c->adt = static_cast<uint8_t>(p % 200);
    c->nativeTypeCode = static_cast<uint16_t>(p + 100);
    c->nullByte = static_cast<uint8_t>((p - 1) / 8);
    // Column p gets null byte (p-1)/8 and bit 0x80 >> ((p-1)%8); column 10, for instance, gets
    // byte 1, bit 0x40.
    c->nullBit = static_cast<uint8_t>(0x80 >> ((p - 1) % 8));
    c->nameLength = static_cast<uint8_t>(t.name.size());
    c->charsetLength = static_cast<uint8_t>(t.charset.size());
    c->collationLength = static_cast<uint8_t>(t.collation.size());
    c->nativeTypeNumber = static_cast<uint16_t>(p + 200);
    auto* bytes = reinterpret_cast<uint8_t*>(c);
    // Texts follow the struct in the order name, charset, collation, each with one spare byte
    // after it; an offset is set only for a text that is present.
    std::size_t text = sizeof(DIR_TBLCOL);
    std::memcpy(bytes + text, t.name.data(), t.name.size());
    text += t.name.size() + 1;
    if (!t.charset.empty()) {
      c->charsetOffset = static_cast<uint16_t>(text);
      std::memcpy(bytes + text, t.charset.data(), t.charset.size());
      text += t.charset.size() + 1;
    }
    if (!t.collation.empty()) {
      c->collationOffset = static_cast<uint16_t>(text);
      std::memcpy(bytes + text, t.collation.data(), t.collation.size());
    }
    def->columns[p - 1] = c;
    at += columnBytes[p - 1];
  }
  if (s.key) {
    detail::FillPart(def->keyPart, MakeKeyKey(s.table), keyName, s.keyColumns, s.keySegments, 0);
    // Capped at the column count, so a key wider than the table marks only existing columns.
    for (std::size_t i = 0; i < s.keyColumns && i < s.columns; ++i) {
      def->columns[i]->options |= MDS_COLOPT_KEY;
      def->columns[i]->keyPosition = static_cast<uint8_t>(i + 1);
    }
  }
  for (std::size_t i = 0; i < s.indexes.size(); ++i) {
    const uint8_t number = s.indexes[i];
    // Parts are packed in the order of s.indexes, but each is filed under its number minus 1. For
    // indexes {3, 5}, the first part goes to indexes[2] and the second, at offset indexBytes, to
    // indexes[4].
    auto* part = reinterpret_cast<DIR_TBLIDX*>(def->indexArea + i * indexBytes);
    detail::FillPart(part, MakeIndexKey(s.table, number), indexName, s.indexColumns,
                     s.indexSegments, number);
    def->indexes[number - 1] = part;
    for (std::size_t c = 0; c < s.indexColumns && c < s.columns; ++c) {
      // Index n sets bit 0x80 >> ((n-1)%8) of bitmap byte (n-1)/8; index 9 sets byte 1, bit 0x80.
      def->columns[c]->indexBitmap[(number - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((number - 1) % 8));
      def->columns[c]->options |= MDS_COLOPT_INDEXED;
    }
  }
  return def;
}

// Two blocks hold the same definition: the same key and fields, and every
// column entry, the key part and each index part alike byte for byte.
inline void ExpectSameDefinition(const DIR_TBLDEF& a, const DIR_TBLDEF& b) {
  EXPECT_EQ(std::memcmp(a.key, b.key, sizeof a.key), 0);
  EXPECT_EQ(std::memcmp(&a.fields, &b.fields, sizeof a.fields), 0);
  for (std::size_t i = 0; i < a.fields.columnCount; ++i) {
    ASSERT_NE(b.columns[i], nullptr) << i;
    ASSERT_EQ(a.columns[i]->size, b.columns[i]->size) << i;
    EXPECT_EQ(std::memcmp(a.columns[i], b.columns[i], a.columns[i]->size), 0) << "column " << i + 1;
  }
  ASSERT_EQ(a.keyPart == nullptr, b.keyPart == nullptr);
  if (a.keyPart != nullptr) {
    ASSERT_EQ(a.keyPart->size, b.keyPart->size);
    EXPECT_EQ(std::memcmp(a.keyPart, b.keyPart, a.keyPart->size), 0);
  }
  // Every index slot is checked, so an index filed under the wrong number fails on presence even
  // when its bytes match.
  for (std::size_t n = 0; n < kMaxIndexes; ++n) {
    ASSERT_EQ(a.indexes[n] == nullptr, b.indexes[n] == nullptr) << "index " << n + 1;
    if (a.indexes[n] == nullptr) continue;
    ASSERT_EQ(a.indexes[n]->size, b.indexes[n]->size);
    EXPECT_EQ(std::memcmp(a.indexes[n], b.indexes[n], a.indexes[n]->size), 0) << "index " << n + 1;
  }
}

}  // namespace mds::directory::testing
