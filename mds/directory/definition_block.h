// The in-memory table definition DIR_TBLDEF: one heap block that holds the
// head, the column-pointer array, the column entries, the primary-key part
// and the index parts, so that the row-table, key-image and session layers
// reach every column, the key and each index by pointer.
//
// The definition records read and write these blocks; table, key and index
// administration build them. The column entries and the key and index parts
// hold no pointers and keep the stored records' field order, so their
// layouts are pinned below; the head has pointers and natural alignment.
// Nothing here locks: definitions hang under their table master and change
// under the directory mutex and the administration's busy rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mds/directory/dir_list.h"
#include "mds/directory/key_elem.h"
#include "mds/directory/tbl_flags.h"
#include "spi/row_table.h"

struct DIR_TBLMST;

namespace mds::directory {

constexpr std::size_t kDefinitionKeyLength = 6;
constexpr std::size_t kMaxColumns = 1024;
constexpr std::size_t kMaxKeyColumns = 64;
constexpr std::size_t kMaxIndexColumns = 16;
constexpr std::size_t kMaxIndexes = 16;
constexpr std::size_t kMaxTableSets = 64;
constexpr std::size_t kPartNameMax = 128;     // key, index and column names
constexpr std::size_t kColumnTextMax = 64;    // character-set and collation names
constexpr std::size_t kSegmentLength = MDS_KEY_ELEM_LEN;  // one key layout element

// Key and index part options: the part is a heap block of its own (made
// apart from a definition block). Stored as the part holds it; a part read
// back lies in its definition's block and has it cleared.
constexpr uint32_t kPartOwnBlock = 0x8000000;
// Index option: unique.
constexpr uint32_t kIndexUnique = 0x1;

constexpr std::size_t RoundUp8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

}  // namespace mds::directory

extern "C" {

// One column entry: the stored column record as it stands, with the
// entry's own size (a multiple of 8) in place of the record length, then
// the name, the character-set name and the collation name, each with its
// NUL, the latter two only when present.
typedef struct DIR_TBLCOL {
  uint8_t key[mds::directory::kDefinitionKeyLength];
  uint16_t size;
  uint32_t options;           // MDS_COLOPT_*
  uint32_t valueLength;
  uint16_t rowLength;
  uint16_t sequenceNumber;    // 1..1024
  uint16_t extOffset;
  uint16_t intOffset;
  uint16_t nullNumber;
  uint16_t words[3];          // kept for the table administration
  uint16_t precision;
  uint16_t scale;
  uint8_t category;
  uint8_t adt;
  uint16_t nativeTypeCode;
  uint8_t keyPosition;        // 1..64 in the primary key, 0 when not a key column
  uint8_t indexBitmap[2];     // index n: bit 0x80 >> ((n - 1) % 8) of byte (n - 1) / 8
  uint8_t nullByte;
  uint8_t nullBit;            // mask 0x80 >> k, 0 when the column has no null bit
  uint8_t nameLength;         // 1..128
  uint8_t charsetLength;      // 0..64
  uint8_t collationLength;    // 0..64
  uint16_t nativeTypeNumber;
  uint8_t reserved[62];
  uint16_t charsetOffset;     // from the entry's start, 0 when there is none
  uint16_t collationOffset;   // from the entry's start, 0 when there is none

  std::string_view Name() const {
    return {reinterpret_cast<const char*>(this + 1), nameLength};
  }
  std::string_view Charset() const {
    return {reinterpret_cast<const char*>(this) + charsetOffset, charsetLength};
  }
  std::string_view Collation() const {
    return {reinterpret_cast<const char*>(this) + collationOffset, collationLength};
  }
} DIR_TBLCOL;

// The primary-key part (DIR_TBLKEY) and an index part (DIR_TBLIDX): the
// stored record's fields from its key on, with the part's own size (a
// multiple of 8) in place of the record length, the name right after the
// head, and the key segments (MDS_KEY_ELEM) after the name at the next
// multiple of 8.
typedef struct DIR_TBLKEY {
  uint8_t key[mds::directory::kDefinitionKeyLength];
  uint16_t size;
  int64_t createTime;
  uint32_t options;           // kPartOwnBlock, and the key's own bits
  uint32_t pageSize;
  uint16_t keyLength;
  uint8_t columnCount;        // 1..64
  uint8_t segmentCount;
  uint16_t segmentOffset;     // of the segments, from the part's start
  uint16_t columns[mds::directory::kMaxKeyColumns];  // sequence numbers in key order
  uint8_t digest[32];         // SHA-256 of the name
  uint8_t reserved[64];
  uint8_t nameLength;         // 1..128
  uint8_t reserved2;

  std::string_view Name() const {
    return {reinterpret_cast<const char*>(this + 1), nameLength};
  }
  const MDS_KEY_ELEM* Segments() const {
    return reinterpret_cast<const MDS_KEY_ELEM*>(reinterpret_cast<const uint8_t*>(this) + segmentOffset);
  }
} DIR_TBLKEY;

typedef struct DIR_TBLIDX {
  uint8_t key[mds::directory::kDefinitionKeyLength];  // byte 4: the index number 1..16
  uint16_t size;
  int64_t createTime;
  uint32_t options;           // kIndexUnique, kPartOwnBlock
  uint32_t pageSize;
  uint16_t keyLength;
  uint8_t columnCount;        // 1..16
  uint8_t segmentCount;
  uint16_t segmentOffset;     // of the segments, from the part's start
  uint16_t columns[mds::directory::kMaxIndexColumns];
  uint8_t digest[32];
  uint8_t reserved[64];
  uint8_t nameLength;
  uint8_t reserved2;

  std::string_view Name() const {
    return {reinterpret_cast<const char*>(this + 1), nameLength};
  }
  const MDS_KEY_ELEM* Segments() const {
    return reinterpret_cast<const MDS_KEY_ELEM*>(reinterpret_cast<const uint8_t*>(this) + segmentOffset);
  }
} DIR_TBLIDX;

// The definition record's fields from its create time to its table-set
// slots, in the record's order.
typedef struct DIR_TBLDEF_FIELDS {
  int64_t createTime;
  uint32_t flags;             // MDS_TBLFLG_*
  uint32_t pageSize;          // of the row data files
  uint32_t columnAreaSize;    // bytes of the column entries
  uint16_t keyPartSize;       // 0 without a key
  uint16_t indexAreaSize;
  uint16_t extRowLen;
  uint16_t intRowLen;
  uint16_t intFixLen;
  uint16_t columnCount;       // 1..1024
  uint16_t cntNullCol;
  uint16_t cntVaryCol;
  uint16_t cntLobCol;
  uint16_t cntLobEds;
  uint16_t cntVirtCol;
  uint16_t cntSpecCol;
  uint16_t cntEvdCol;
  uint16_t cntMueCol;
  uint16_t counts[4];         // kept for the table administration
  uint8_t indexCount;         // 0..16
  uint8_t prefixLength;
  uint8_t nullVecLen;
  uint8_t dsCode;
  uint8_t tableVersion;
  uint8_t reserved;
  uint16_t tableSetCount;     // 0..64
  // Container number (most significant byte first), data-source code and
  // version; an empty slot is 0.
  uint8_t tableSets[mds::directory::kMaxTableSets][4];
} DIR_TBLDEF_FIELDS;

// The head of a definition block. The block is the head, then the
// column-pointer array (the column count rounded up to even), then the
// column area, the key part and the index area, each starting at a
// multiple of 8.
typedef struct DIR_TBLDEF {
  struct DIR_TBLDEF* next;    // in its master's definition list
  struct DIR_TBLDEF* prev;
  DIR_TBLMST* master;
  DIR_TBLCOL** columns;       // by position - 1; null in a block read without its parts
  uint8_t* columnArea;
  DIR_TBLKEY* keyPart;        // null without a key
  uint8_t* indexArea;         // null without indexes
  DIR_TBLIDX* indexes[mds::directory::kMaxIndexes];  // by index number - 1
  uint8_t key[mds::directory::kDefinitionKeyLength];
  uint16_t reserved;
  uint32_t columnsOffset;     // of the column-pointer array: sizeof(DIR_TBLDEF)
  // The parts still being filled (kBuildingKeyBit, BuildingIndexBit(n)):
  // no writer or lookup uses them. Never stored; set from the directory's
  // state record.
  uint32_t building;
  DIR_TBLDEF_FIELDS fields;
} DIR_TBLDEF;

}  // extern "C"

namespace mds::directory {

// Bytes of a part that holds a name of `nameLength` and `segments` key
// segments after a head of `head` bytes.
constexpr std::size_t PartBytes(std::size_t head, std::size_t nameLength, std::size_t segments) {
  return RoundUp8(RoundUp8(head + nameLength + 1) + kSegmentLength * segments);
}
constexpr std::size_t kKeyPartMax = PartBytes(sizeof(DIR_TBLKEY), kPartNameMax, 192);
constexpr std::size_t kIndexPartMax = PartBytes(sizeof(DIR_TBLIDX), kPartNameMax, 48);
constexpr std::size_t kColumnEntryMax =
    RoundUp8(sizeof(DIR_TBLCOL) + kPartNameMax + 1 + 2 * (kColumnTextMax + 1));

// The areas of a block with these stored sizes, each rounded up to 8.
struct DefinitionAreas {
  std::size_t pointers;   // bytes of the column-pointer array
  std::size_t columns;
  std::size_t keyPart;    // 0 unless the table has a key
  std::size_t indexes;    // 0 unless the table has indexes
  std::size_t Total() const { return sizeof(DIR_TBLDEF) + pointers + columns + keyPart + indexes; }
};
DefinitionAreas AreasOf(const DIR_TBLDEF_FIELDS& fields);

// A zeroed block for `fields` (copied in) and `key`, its pointers set to
// its areas (a key part only with MDS_TBLFLG_PRIMARY_KEY, an index area only with
// MDS_TBLFLG_INDEXES); `withParts` false makes the head alone, without
// column pointers or areas. Null when the heap has no room.
DIR_TBLDEF* NewDefinition(const uint8_t* key, const DIR_TBLDEF_FIELDS& fields, bool withParts);

// Frees the block with the key and index parts that are blocks of their
// own. Null: nothing.
void FreeDefinition(DIR_TBLDEF* def);

// The table number of a definition key, column key or any key of the
// definition file (most significant byte first).
inline uint16_t TableNumberOf(const uint8_t* key) {
  return static_cast<uint16_t>(key[0] << 8 | key[1]);
}

}  // namespace mds::directory

// The column entries and the parts are read by pointer in the stored
// records' order; their offsets are part of the layout.
static_assert(sizeof(DIR_TBLCOL) == 116);
static_assert(offsetof(DIR_TBLCOL, size) == 6 && offsetof(DIR_TBLCOL, options) == 8);
static_assert(offsetof(DIR_TBLCOL, valueLength) == 12 && offsetof(DIR_TBLCOL, rowLength) == 16);
static_assert(offsetof(DIR_TBLCOL, sequenceNumber) == 18 && offsetof(DIR_TBLCOL, extOffset) == 20);
static_assert(offsetof(DIR_TBLCOL, intOffset) == 22 && offsetof(DIR_TBLCOL, nullNumber) == 24);
static_assert(offsetof(DIR_TBLCOL, words) == 26 && offsetof(DIR_TBLCOL, precision) == 32);
static_assert(offsetof(DIR_TBLCOL, scale) == 34 && offsetof(DIR_TBLCOL, category) == 36);
static_assert(offsetof(DIR_TBLCOL, adt) == 37 && offsetof(DIR_TBLCOL, nativeTypeCode) == 38);
static_assert(offsetof(DIR_TBLCOL, keyPosition) == 40 && offsetof(DIR_TBLCOL, indexBitmap) == 41);
static_assert(offsetof(DIR_TBLCOL, nullByte) == 43 && offsetof(DIR_TBLCOL, nullBit) == 44);
static_assert(offsetof(DIR_TBLCOL, nameLength) == 45 && offsetof(DIR_TBLCOL, charsetLength) == 46);
static_assert(offsetof(DIR_TBLCOL, collationLength) == 47);
static_assert(offsetof(DIR_TBLCOL, nativeTypeNumber) == 48 && offsetof(DIR_TBLCOL, reserved) == 50);
static_assert(offsetof(DIR_TBLCOL, charsetOffset) == 112);
static_assert(offsetof(DIR_TBLCOL, collationOffset) == 114);

static_assert(sizeof(DIR_TBLKEY) == 256 && sizeof(DIR_TBLIDX) == 160);
static_assert(offsetof(DIR_TBLKEY, size) == 6 && offsetof(DIR_TBLKEY, createTime) == 8);
static_assert(offsetof(DIR_TBLKEY, options) == 16 && offsetof(DIR_TBLKEY, pageSize) == 20);
static_assert(offsetof(DIR_TBLKEY, keyLength) == 24 && offsetof(DIR_TBLKEY, columnCount) == 26);
static_assert(offsetof(DIR_TBLKEY, segmentCount) == 27 && offsetof(DIR_TBLKEY, segmentOffset) == 28);
static_assert(offsetof(DIR_TBLKEY, columns) == 30 && offsetof(DIR_TBLKEY, digest) == 158);
static_assert(offsetof(DIR_TBLKEY, reserved) == 190 && offsetof(DIR_TBLKEY, nameLength) == 254);
static_assert(offsetof(DIR_TBLIDX, columns) == 30 && offsetof(DIR_TBLIDX, digest) == 62);
static_assert(offsetof(DIR_TBLIDX, reserved) == 94 && offsetof(DIR_TBLIDX, nameLength) == 158);

// The head's copy of the definition record's fields lies in the record's
// order: each field sits 16 bytes before its place in the record.
static_assert(sizeof(DIR_TBLDEF_FIELDS) == 320);
static_assert(offsetof(DIR_TBLDEF_FIELDS, columnAreaSize) == 32 - 16);
static_assert(offsetof(DIR_TBLDEF_FIELDS, columnCount) == 46 - 16);
static_assert(offsetof(DIR_TBLDEF_FIELDS, counts) == 64 - 16);
static_assert(offsetof(DIR_TBLDEF_FIELDS, indexCount) == 72 - 16);
static_assert(offsetof(DIR_TBLDEF_FIELDS, tableSetCount) == 78 - 16);
static_assert(offsetof(DIR_TBLDEF_FIELDS, tableSets) == 80 - 16);
static_assert(sizeof(DIR_TBLDEF) % 8 == 0);
static_assert(mds::directory::kKeyPartMax == 2696 && mds::directory::kIndexPartMax == 872);
static_assert(mds::directory::kColumnEntryMax == 376);
