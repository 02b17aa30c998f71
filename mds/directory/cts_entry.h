// The in-memory table-set entry DIR_CTSDEF: a row entry (the table set and
// its row data file) with the list of its part entries (LOB, primary-key
// and index files), each one heap block with its character-set and
// directory texts.
//
// Row entries hang in their container's table-set list once loaded or
// created; part entries in their row entry's list. The table-set record
// operations make, fill and free entries here; table-set administration
// builds new ones. Nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mds/directory/dir_list.h"
#include "mds/directory/table_set_record.h"
#include "mds/storage/storage_blocks.h"

struct DIR_CTNDEF;
struct DIR_TBLDEF;

extern "C" {

typedef struct DIR_CTSDEF {
  struct DIR_CTSDEF* next;
  struct DIR_CTSDEF* prev;
  DIR_CTNDEF* container;      // row entry: its container (else null)
  DIR_TBLDEF* definition;     // row entry: its table definition, or null
  mds::directory::DirList<DIR_CTSDEF> parts;  // row entry: its part entries
  uint8_t key[mds::directory::kTableSetKeyLength];
  uint32_t size;              // bytes of the whole entry
  uint16_t directoryLength;
  uint16_t directoryOffset;   // of the directory text, from the entry's start
  uint16_t charsetLength;
  uint16_t reserved;
  int64_t createTime;
  uint32_t options;
  uint32_t reservedWord1;
  uint32_t reservedWord2;
  SPC_DBF file;               // the file's descriptor, open or closed
  SPC_SEQ sequence;           // row and LOB files on a shared instance, else 0
  // Row entry: the table ties of every session that use the open table
  // set; under the instance mutex. Never stored.
  uint32_t sessionUses;

  uint8_t Kind() const { return key[6]; }
  std::string_view Charset() const {
    return {reinterpret_cast<const char*>(this + 1), charsetLength};
  }
  std::string_view Directory() const {
    return {reinterpret_cast<const char*>(this) + directoryOffset, directoryLength};
  }
} DIR_CTSDEF;

}  // extern "C"

namespace mds::directory {

// Bytes of an entry that holds `record`.
std::size_t TableSetEntrySize(const TableSetRecord& record);
// A new entry holding `record`, its file closed, with no container,
// definition or parts; null when the heap has no room.
DIR_CTSDEF* NewTableSetEntry(const TableSetRecord& record);
void FreeTableSetEntry(DIR_CTSDEF* entry);
// Frees a row entry with every part entry on its list.
void FreeTableSet(DIR_CTSDEF* row);

// The record view of an entry, for the encoder: the part count is the
// length of the entry's part list.
TableSetRecord TableSetRecordOf(const DIR_CTSDEF& entry);

// Whether two keys name records of one table set.
bool SameTableSet(const uint8_t* a, const uint8_t* b);

}  // namespace mds::directory
