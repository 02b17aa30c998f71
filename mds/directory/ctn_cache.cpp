/*
 * Builds container cache entries from records, converts entries back, and finds a cached entry by
 * number. NewContainerEntry sizes one heap block from the two texts, allocates it and hands it to
 * FillContainerEntry, which writes the head fields and the texts. ContainerRecordOf goes the other
 * way, with views into the entry.
 */
#include "mds/directory/ctn_cache.h"

#include <cstring>

#include "mds/directory/dir_entry.h"

namespace mds::directory {

std::size_t ContainerEntrySize(const ContainerRecord& record) {
  return EntryBytes<DIR_CTNDEF>(record.name, record.location);
}

DIR_CTNDEF* NewContainerEntry(const ContainerRecord& record) {
  DIR_CTNDEF* entry = AllocEntry<DIR_CTNDEF>(ContainerEntrySize(record));
  if (entry != nullptr) FillContainerEntry(entry, record);
  return entry;
}

void FillContainerEntry(DIR_CTNDEF* entry, const ContainerRecord& record) {
  // Stored most significant byte first, so 258 becomes 01 02, the same order as the record value.
  entry->number[0] = static_cast<uint8_t>(record.number >> 8);
  entry->number[1] = static_cast<uint8_t>(record.number);
  entry->recordType = kContainerRecordType;
  entry->nameLength = static_cast<uint16_t>(record.name.size());
  entry->locationLength = static_cast<uint16_t>(record.location.size());
  entry->createTime = record.createTime;
  entry->options = record.options;
  // An entry always holds 32 digest bytes: the record's, or zeros without one.
  if (record.digest != nullptr) {
    std::memcpy(entry->digest, record.digest, kDigestLength);
  } else {
    std::memset(entry->digest, 0, kDigestLength);
  }
  // PutTexts writes the name and the location, and its result becomes the location offset.
  entry->locationOffset = PutTexts(entry, record.name, record.location);
}

void FreeContainerEntry(DIR_CTNDEF* entry) { spi::CrtFree(entry); }

ContainerRecord ContainerRecordOf(const DIR_CTNDEF& entry) {
  ContainerRecord record;
  record.number = ContainerNumber(entry);
  record.createTime = entry.createTime;
  record.options = entry.options;
  // The record's digest and texts point into the entry and are valid only while it lives.
  record.digest = entry.digest;
  record.name = entry.Name();
  record.location = entry.Location();
  return record;
}

DIR_CTNDEF* ContainerNumbered(const CTN_CACHE& cache, const uint8_t* number) {
  // A linear walk comparing both number bytes; the caller holds the directory mutex.
  for (DIR_CTNDEF* c = cache.head; c != nullptr; c = c->next) {
    if (c->number[0] == number[0] && c->number[1] == number[1]) return c;
  }
  return nullptr;
}

}  // namespace mds::directory
