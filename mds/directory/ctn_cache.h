// The container cache CTN_CACHE and its entries: every container of the
// instance, held in memory from start to close so that session open and the
// administration requests find a container by its name digest without
// reading dc00.mds.
//
// Entries are made from a container record here, by the record operations
// and by container creation; the cache owns the entries linked into it.
// Changes and searches of the list run under the directory mutex (the
// callers hold it; nothing here locks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mds/directory/container_record.h"
#include "mds/directory/dir_list.h"

struct DIR_CTSDEF;  // a table-set row entry, kept by the table-set records

extern "C" {

// One container: a fixed head, then the name and the location, each
// NUL-terminated. One heap block, freed with FreeContainerEntry.
typedef struct DIR_CTNDEF {
  struct DIR_CTNDEF* next;
  struct DIR_CTNDEF* prev;
  // Table-set row entries loaded for this container, under the directory
  // mutex.
  mds::directory::DirList<DIR_CTSDEF> tableSets;
  uint8_t number[2];          // container number, most significant byte first
  uint8_t recordType;         // 20
  uint8_t reserved1;
  uint32_t size;              // bytes of the whole entry
  uint16_t locationLength;
  uint16_t nameLength;
  uint16_t locationOffset;    // of the location text, from the entry's start
  uint16_t reserved2;
  int64_t createTime;
  uint32_t options;           // kContainerHasTableSets while it holds table sets
  uint8_t digest[mds::directory::kDigestLength];  // SHA-256 of the name
  // The directory's change counter as of which the entry and its
  // table-set entries are known current (dir_refresh.h).
  uint64_t seen;

  std::string_view Name() const {
    return {reinterpret_cast<const char*>(this + 1), nameLength};
  }
  std::string_view Location() const {
    return {reinterpret_cast<const char*>(this) + locationOffset, locationLength};
  }
} DIR_CTNDEF;

typedef struct CTN_CACHE {
  uint32_t count;
  DIR_CTNDEF* head;
  DIR_CTNDEF* tail;
} CTN_CACHE;

}  // extern "C"

namespace mds::directory {

// Bytes of an entry that holds `record`.
std::size_t ContainerEntrySize(const ContainerRecord& record);
// A new entry holding `record` (its digest too, or zeros without one), with
// an empty table-set list; null when the heap has no room.
DIR_CTNDEF* NewContainerEntry(const ContainerRecord& record);
// Puts `record` into an entry of at least ContainerEntrySize(record) bytes,
// keeping its links, its table-set list and its size.
void FillContainerEntry(DIR_CTNDEF* entry, const ContainerRecord& record);
void FreeContainerEntry(DIR_CTNDEF* entry);

// The record view of an entry, for the encoder.
ContainerRecord ContainerRecordOf(const DIR_CTNDEF& entry);

// The cached container whose number is `number` (most significant byte
// first), or null. The caller holds the directory mutex.
DIR_CTNDEF* ContainerNumbered(const CTN_CACHE& cache, const uint8_t* number);

inline uint16_t ContainerNumber(const DIR_CTNDEF& entry) {
  return static_cast<uint16_t>(entry.number[0] << 8 | entry.number[1]);
}

}  // namespace mds::directory
