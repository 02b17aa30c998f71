/*
 * Turns master records into heap cache entries and back. The entry size comes from EntryBytes for
 * the fixed head plus both names. NewMasterEntry allocates that size and then fills it, while
 * FillMasterEntry can also refill an existing entry. MasterRecordOf gives a record whose digest
 * and names point into the entry, so it lives only as long as the entry.
 */
#include "mds/directory/mst_cache.h"

#include <cstring>

#include "mds/directory/dir_entry.h"

namespace mds::directory {

std::size_t MasterEntrySize(const MasterRecord& record) {
  return EntryBytes<DIR_TBLMST>(record.schema, record.table);
}

DIR_TBLMST* NewMasterEntry(const MasterRecord& record) {
  DIR_TBLMST* entry = AllocEntry<DIR_TBLMST>(MasterEntrySize(record));
  // When AllocEntry fails, nothing is filled and null is returned.
  if (entry != nullptr) FillMasterEntry(entry, record);
  return entry;
}

// Only the record fields are set; next, prev, definitions, size and seen keep whatever they hold.
void FillMasterEntry(DIR_TBLMST* entry, const MasterRecord& record) {
  entry->versionCount = record.versionCount;
  entry->dsCode = record.dsCode;
  entry->schemaLength = static_cast<uint8_t>(record.schema.size());
  entry->tableLength = static_cast<uint8_t>(record.table.size());
  entry->createTime = record.createTime;
  if (record.digest != nullptr) {
    std::memcpy(entry->digest, record.digest, kDigestLength);
  } else {
    // A record without a digest leaves kDigestLength zero bytes.
    std::memset(entry->digest, 0, kDigestLength);
  }
  std::memcpy(entry->tableNumbers, record.tableNumbers.data(), sizeof entry->tableNumbers);
  // Table() reads the table name at the offset PutTexts returns.
  entry->tableNameOffset = PutTexts(entry, record.schema, record.table);
}

void FreeMasterEntry(DIR_TBLMST* entry) { spi::CrtFree(entry); }

MasterRecord MasterRecordOf(const DIR_TBLMST& entry) {
  MasterRecord record;
  record.versionCount = entry.versionCount;
  record.dsCode = entry.dsCode;
  record.createTime = entry.createTime;
  record.digest = entry.digest;
  std::memcpy(record.tableNumbers.data(), entry.tableNumbers, sizeof entry.tableNumbers);
  record.schema = entry.Schema();
  record.table = entry.Table();
  return record;
}

}  // namespace mds::directory
