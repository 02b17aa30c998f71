// The files of a table set: the row data file and its part files (LOB,
// primary key, one per index), each with its name, its shape (descriptor
// kind and number, access method, page size, limits, part options) and,
// on a shared instance, the sequence of a row or LOB file; and the making
// of one such file.
//
// Callers: table-set create (the row data file and its parts) and the key
// and index requests that add a part to existing table sets (through
// Mds_CtsPartCreate, declared last). Names are derived from the table set's row key, so
// every file of a table set, and no file of another, carries its 14 digits.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "mds/directory/cts_entry.h"
#include "mds/directory/definition_block.h"
#include "mds/directory/removal_list.h"
#include "mds/directory/table_set_record.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"

namespace mds::admin {

using RowKeyView = std::span<const uint8_t, mds::directory::kTableSetKeyLength>;

// Page size and largest value of a LOB file, whatever the table.
constexpr uint32_t kLobPageSize = 65536;
constexpr uint16_t kLobMaxValue = 32760;
// Largest value of a key or index file (a row number), and the key length
// written for row and LOB files (a record number; the real row key is 8).
constexpr uint16_t kRowReferenceLength = 4;

// Part options.
constexpr uint32_t kPartOptionsPrimaryKey = 0x300000;
constexpr uint32_t kPartOptionsUniqueIndex = 0x200000;

// The letter of a file: 'r' row data, 'l' LOB, 'k' primary key, and for an
// index the hexadecimal digit of its number less 1.
char FileLetter(uint8_t kind, uint8_t indexNumber = 0);

// "c", bytes 0 to 5 and 7 of the row key as 14 lower-case hexadecimal
// digits, the letter, "00.mds" and a NUL: 22 characters.
void TableSetFileName(RowKeyView rowKey, char letter, char (&name)[SPC_DBF_NAME_LEN]);

// The sequence key of a row or LOB file: the table number (most
// significant byte first), the kind, the container number (most
// significant byte first) and the data-source version. The table number
// alone would name one sequence for every table set of a table; the
// data-source code needs no byte, as the table number fixes it.
std::array<uint8_t, SPC_SEQ_KEY_LEN> TableSetSequenceKey(RowKeyView rowKey, uint8_t kind);

// Everything about one file of a table set but its texts.
struct TableSetFilePlan {
  mds::directory::TableSetKey key;  // the record's key
  SPC_DBF file;                     // kind, number, limits, page size, name
  SPC_SEQ sequence;                 // row and LOB files on a shared instance, else 0
  uint32_t options;                 // the record's option word
  uint32_t openFlags;               // Ssm_DbOpen's caller flags, create included
};

// The plan of the file of `kind` (30 row data, 31 LOB, 32 primary key, 33
// the index `index`) of the table set of `rowKey` and `rowOptions`, for
// the table `def`, on the instance `ctl`.
TableSetFilePlan PlanOfFile(const CTL_DSC* ctl, RowKeyView rowKey, uint32_t rowOptions,
                            uint8_t kind, const DIR_TBLDEF& def, const DIR_TBLIDX* index);

// A new entry for the file of `plan`, created now, with the table set's
// character set and the file's directory; null when the heap has no room.
DIR_CTSDEF* NewFileEntry(const TableSetFilePlan& plan, std::string_view charset,
                         std::string_view directory);

// Makes the file of `entry` with `openFlags` in the entry's directory and
// closes it; on a shared instance, for a row or LOB file, also makes its
// sequence. A file or sequence of the same name is a left-over with no
// record (a crash between a drop's commit and its removals, or a removal
// that failed) and is removed first. What it makes goes on `made`, so a
// request that fails later removes it. 0; 800 (no room on `made`,
// detail `item`); 1015 (a left-over that cannot go); Ssm_DbOpen's,
// Ssm_DbClose's and the sequence codes.
int32_t MakeTableSetFile(CTL_DSC* ctl, DIR_CTSDEF* entry, uint32_t openFlags,
                         mds::directory::RemovalList* made, MDS_FEEDBACK* fb,
                         std::string_view item);

}  // namespace mds::admin

// Makes the part file of `kind` (31 LOB, 32 primary key, 33 the index
// `index`) of the table set `row` of table `def` in `directory` (the
// container's location when none is given), with, for a LOB file on a
// shared instance, its sequence, and links its new part entry at the tail
// of the row entry's part list. What it makes goes on `made` (the request's
// removals at a failure). The caller writes the records (Dir_CtsWrite). On
// a failure nothing is linked. 0; -1 (a missing argument or kind); 800
// ("DIR_CTSDEF-Part"); MakeTableSetFile's codes.
int32_t Mds_CtsPartCreate(CTL_DSC* ctl, DIR_CTSDEF* row, const DIR_TBLDEF* def,
                          const DIR_TBLIDX* index, uint8_t kind, const char* directory,
                          uint16_t directoryLength, MDS_FEEDBACK* fb,
                          mds::directory::RemovalList* made);
