// The table master cache MST_CACHE and its entries: every table master of
// the instance, held in memory for the life of the instance, found by the
// digest of its table reference key.
//
// Entries are made from a master record here, by the record operations and
// by table creation; the cache owns the entries linked into it. Changes and
// searches of the list run under the directory mutex (the callers hold it;
// nothing here locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mds/directory/dir_list.h"
#include "mds/directory/master_record.h"

struct DIR_TBLDEF;  // a table definition block, kept by the definition records

extern "C" {

// One master: a fixed head, then the schema and table names, each
// NUL-terminated. One heap block, freed with FreeMasterEntry.
typedef struct DIR_TBLMST {
  struct DIR_TBLMST* next;
  struct DIR_TBLMST* prev;
  // Definitions loaded for this master, under the directory mutex.
  mds::directory::DirList<DIR_TBLDEF> definitions;
  uint32_t size;              // bytes of the whole entry
  uint8_t versionCount;       // non-zero table-number slots
  uint8_t dsCode;             // data-source code of the key
  uint8_t schemaLength;
  uint8_t tableLength;
  int64_t createTime;
  uint8_t digest[mds::directory::kDigestLength];  // SHA-256 of the stored key
  uint16_t tableNumbers[mds::directory::kMasterVersionSlots];  // by version
  uint16_t tableNameOffset;   // of the table text, from the entry's start
  // The directory's change counter as of which the entry and the
  // definitions under it are known current (dir_refresh.h).
  uint64_t seen;

  std::string_view Schema() const {
    return {reinterpret_cast<const char*>(this + 1), schemaLength};
  }
  std::string_view Table() const {
    return {reinterpret_cast<const char*>(this) + tableNameOffset, tableLength};
  }
} DIR_TBLMST;

typedef struct MST_CACHE {
  uint32_t count;
  DIR_TBLMST* head;
  DIR_TBLMST* tail;
} MST_CACHE;

}  // extern "C"

namespace mds::directory {

// Bytes of an entry that holds `record`.
std::size_t MasterEntrySize(const MasterRecord& record);
// A new entry holding `record` (its digest too, or zeros without one), with
// an empty definition list; null when the heap has no room.
DIR_TBLMST* NewMasterEntry(const MasterRecord& record);
// Puts `record` into an entry of at least MasterEntrySize(record) bytes,
// keeping its links, its definition list and its size.
void FillMasterEntry(DIR_TBLMST* entry, const MasterRecord& record);
void FreeMasterEntry(DIR_TBLMST* entry);

// The record view of an entry, for the encoder.
MasterRecord MasterRecordOf(const DIR_TBLMST& entry);

}  // namespace mds::directory
