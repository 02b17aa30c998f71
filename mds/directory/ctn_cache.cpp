#include "mds/directory/ctn_cache.h"

#include <cstring>
#include <new>

#include "spi/crt_alloc.h"

namespace mds::directory {

std::size_t ContainerEntrySize(const ContainerRecord& record) {
  const std::size_t bytes = sizeof(DIR_CTNDEF) + record.name.size() + 1 + record.location.size() + 1;
  return (bytes + 3) & ~std::size_t{3};
}

DIR_CTNDEF* NewContainerEntry(const ContainerRecord& record) {
  const std::size_t size = ContainerEntrySize(record);
  void* block = spi::CrtAllocZeroed(size);
  if (block == nullptr) return nullptr;
  auto* entry = new (block) DIR_CTNDEF{};
  entry->size = static_cast<uint32_t>(size);
  FillContainerEntry(entry, record);
  return entry;
}

void FillContainerEntry(DIR_CTNDEF* entry, const ContainerRecord& record) {
  const std::size_t n = record.name.size();
  const std::size_t l = record.location.size();
  entry->number[0] = static_cast<uint8_t>(record.number >> 8);
  entry->number[1] = static_cast<uint8_t>(record.number);
  entry->recordType = kContainerRecordType;
  entry->nameLength = static_cast<uint16_t>(n);
  entry->locationLength = static_cast<uint16_t>(l);
  entry->locationOffset = static_cast<uint16_t>(sizeof(DIR_CTNDEF) + n + 1);
  entry->createTime = record.createTime;
  entry->options = record.options;
  if (record.digest != nullptr) {
    std::memcpy(entry->digest, record.digest, kDigestLength);
  } else {
    std::memset(entry->digest, 0, kDigestLength);
  }
  char* texts = reinterpret_cast<char*>(entry + 1);
  std::memcpy(texts, record.name.data(), n);
  texts[n] = '\0';
  std::memcpy(texts + n + 1, record.location.data(), l);
  texts[n + 1 + l] = '\0';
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
