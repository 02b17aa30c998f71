#include "mds/directory/ctn_cache.h"

#include <cstring>
#include <new>

#include "spi/crt_alloc.h"

namespace mds::directory {

DIR_CTNDEF* NewContainerEntry(const ContainerRecord& record) {
  const std::size_t n = record.name.size();
  const std::size_t l = record.location.size();
  const std::size_t size = (sizeof(DIR_CTNDEF) + n + 1 + l + 1 + 3) & ~std::size_t{3};
  void* block = spi::CrtAllocZeroed(size);
  if (block == nullptr) return nullptr;
  auto* entry = new (block) DIR_CTNDEF{};
  entry->number[0] = static_cast<uint8_t>(record.number >> 8);
  entry->number[1] = static_cast<uint8_t>(record.number);
  entry->recordType = kContainerRecordType;
  entry->size = static_cast<uint32_t>(size);
  entry->nameLength = static_cast<uint16_t>(n);
  entry->locationLength = static_cast<uint16_t>(l);
  entry->locationOffset = static_cast<uint16_t>(sizeof(DIR_CTNDEF) + n + 1);
  entry->createTime = record.createTime;
  entry->options = record.options;
  if (record.digest != nullptr) std::memcpy(entry->digest, record.digest, kDigestLength);
  char* texts = reinterpret_cast<char*>(entry + 1);
  std::memcpy(texts, record.name.data(), n);
  std::memcpy(texts + n + 1, record.location.data(), l);
  return entry;
}

void FreeContainerEntry(DIR_CTNDEF* entry) { spi::CrtFree(entry); }

ContainerRecord ContainerRecordOf(const DIR_CTNDEF& entry) {
  ContainerRecord record;
  record.number = ContainerNumber(entry);
  record.createTime = entry.createTime;
  record.options = entry.options;
  record.digest = entry.digest;
  record.name = entry.Name();
  record.location = entry.Location();
  return record;
}

}  // namespace mds::directory
