/*
 * Builds each table-set entry as one heap block that holds the fixed fields followed by its
 * character-set and directory texts, turns an entry back into a record for the encoder, and frees
 * a row entry together with its part list. Comparing keys by their shared prefix decides which
 * records belong to one table set.
 */
#include "mds/directory/cts_entry.h"

#include <cstring>

#include "mds/directory/dir_entry.h"

namespace mds::directory {

std::size_t TableSetEntrySize(const TableSetRecord& record) {
  return EntryBytes<DIR_CTSDEF>(record.charset, record.directory);
}

DIR_CTSDEF* NewTableSetEntry(const TableSetRecord& record) {
  // AllocEntry sizes the block for both texts; a null answer is passed on for the caller to
  // report.
  DIR_CTSDEF* entry = AllocEntry<DIR_CTSDEF>(TableSetEntrySize(record));
  if (entry == nullptr) return nullptr;
  std::memcpy(entry->key, record.key.data(), kTableSetKeyLength);
  entry->charsetLength = static_cast<uint16_t>(record.charset.size());
  entry->directoryLength = static_cast<uint16_t>(record.directory.size());
  entry->createTime = record.createTime;
  entry->options = record.options;
  entry->reservedWord1 = record.reservedWord1;
  entry->reservedWord2 = record.reservedWord2;
  entry->file = record.file;
  entry->sequence = record.sequence;
  // PutTexts copies both texts into the block and returns where the directory text starts, which
  // Directory() reads back from the entry's start.
  entry->directoryOffset = PutTexts(entry, record.charset, record.directory);
  return entry;
}

void FreeTableSetEntry(DIR_CTSDEF* entry) { spi::CrtFree(entry); }

void FreeTableSet(DIR_CTSDEF* row) {
  if (row == nullptr) return;
  // Each part is unlinked before it is freed, so the list never points at freed memory; a row
  // without parts frees only itself.
  while (DIR_CTSDEF* part = row->parts.head) {
    Unlink(row->parts, part);
    FreeTableSetEntry(part);
  }
  FreeTableSetEntry(row);
}

TableSetRecord TableSetRecordOf(const DIR_CTSDEF& entry) {
  TableSetRecord record;
  std::memcpy(record.key.data(), entry.key, kTableSetKeyLength);
  record.createTime = entry.createTime;
  record.options = entry.options;
  // The part count comes from the list, so parts linked or unlinked since the read are counted as
  // they are now.
  record.partCount = static_cast<uint16_t>(entry.parts.count);
  record.reservedWord1 = entry.reservedWord1;
  record.reservedWord2 = entry.reservedWord2;
  record.file = entry.file;
  record.sequence = entry.sequence;
  record.charset = entry.Charset();
  record.directory = entry.Directory();
  return record;
}

bool SameTableSet(const uint8_t* a, const uint8_t* b) {
  // Only the first kTableSetPrefix bytes are compared, so a row key and its part keys match.
  return std::memcmp(a, b, kTableSetPrefix) == 0;
}

}  // namespace mds::directory
