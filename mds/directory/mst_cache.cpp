#include "mds/directory/mst_cache.h"

#include <cstring>
#include <new>

#include "spi/crt_alloc.h"

namespace mds::directory {

std::size_t MasterEntrySize(const MasterRecord& record) {
  const std::size_t bytes = sizeof(DIR_TBLMST) + record.schema.size() + 1 + record.table.size() + 1;
  return (bytes + 3) & ~std::size_t{3};
}

DIR_TBLMST* NewMasterEntry(const MasterRecord& record) {
  const std::size_t size = MasterEntrySize(record);
  void* block = spi::CrtAllocZeroed(size);
  if (block == nullptr) return nullptr;
  auto* entry = new (block) DIR_TBLMST{};
  entry->size = static_cast<uint32_t>(size);
  FillMasterEntry(entry, record);
  return entry;
}

void FillMasterEntry(DIR_TBLMST* entry, const MasterRecord& record) {
  const std::size_t s = record.schema.size();
  const std::size_t t = record.table.size();
  entry->versionCount = record.versionCount;
  entry->dsCode = record.dsCode;
  entry->schemaLength = static_cast<uint8_t>(s);
  entry->tableLength = static_cast<uint8_t>(t);
  entry->createTime = record.createTime;
  if (record.digest != nullptr) {
    std::memcpy(entry->digest, record.digest, kDigestLength);
  } else {
    std::memset(entry->digest, 0, kDigestLength);
  }
  std::memcpy(entry->tableNumbers, record.tableNumbers.data(), sizeof entry->tableNumbers);
  entry->tableNameOffset = static_cast<uint16_t>(sizeof(DIR_TBLMST) + s + 1);
  char* texts = reinterpret_cast<char*>(entry + 1);
  std::memcpy(texts, record.schema.data(), s);
  texts[s] = '\0';
  std::memcpy(texts + s + 1, record.table.data(), t);
  texts[s + 1 + t] = '\0';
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
