/*
 * Exposes the container record operations on dc00.mds as C-callable functions by plugging
 * ContainerKind into the record_access templates. ContainerKind names the file, the key and value
 * maxima, the cache in the directory descriptor, and the codec and entry functions of
 * container_record and ctn_cache. Write is assembled here: it stores the record through PutRecord,
 * then links the entry into the cache when asked to.
 */
#include "mds/directory/ctn_records.h"

#include "mds/directory/record_access.h"

namespace mds::directory {
namespace {

// Traits type read by the record_access templates; each static forwards to the container
// functions.
struct ContainerKind {
  using Record = ContainerRecord;
  using Entry = DIR_CTNDEF;
  static constexpr DirFile kFile = kFileContainers;
  static constexpr std::size_t kKeyMax = kContainerKeyMax;
  static constexpr std::size_t kValueMax = kContainerValueMax;
  static constexpr std::string_view kEntryItem = "DIR_CTNDEF";
  static constexpr std::string_view kCacheItem = "CTN_CACHE";
  static CTN_CACHE& Cache(DIR_DSC* dir) { return dir->ctnCache; }
  static bool Decode(std::span<const uint8_t> value, Record* record) {
    return DecodeContainerValue(value, record);
  }
  static std::size_t Encode(const Record& record, std::span<uint8_t, kValueMax> out) {
    return EncodeContainerValue(record, out);
  }
  static std::size_t EntrySize(const Record& record) { return ContainerEntrySize(record); }
  static Entry* NewEntry(const Record& record) { return NewContainerEntry(record); }
  static void FillEntry(Entry* entry, const Record& record) { FillContainerEntry(entry, record); }
  static void FreeEntry(Entry* entry) { FreeContainerEntry(entry); }
};

}  // namespace
}  // namespace mds::directory

using namespace mds::directory;

int32_t Dir_CtnLoad(CTL_DSC* ctl, MDS_FEEDBACK* fb) { return LoadCache<ContainerKind>(ctl, fb); }

int32_t Dir_CtnRead(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key, DIR_CTNDEF* entry,
                    DIR_CTNDEF** newEntry, MDS_FEEDBACK* fb, uint32_t flags) {
  // The flag bits become the template's lock, allocate and cache switches.
  return ReadEntry<ContainerKind>(ctl, txn, key, entry, newEntry, fb, (flags & DIR_FLAG_LOCK) != 0,
                                  (flags & DIR_FLAG_ALLOCATE) != 0, (flags & DIR_FLAG_CACHE) != 0);
}

int32_t Dir_CtnWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTNDEF* entry, std::span<const uint8_t> key,
                     MDS_FEEDBACK* fb, uint32_t flags) {
  // Without create or update there is nothing to write, and OK is returned.
  if ((flags & (DIR_FLAG_CREATE | DIR_FLAG_UPDATE)) == 0) return MDS_RET_OK;
  if (entry == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  // An empty key falls back to the entry's name bytes, the container key.
  if (key.empty()) key = ContainerKey(entry->Name());
  const bool create = (flags & DIR_FLAG_CREATE) != 0;
  // On a failed write the result is returned and the cache is left alone.
  if (int32_t rc = PutRecord<ContainerKind>(ctl, txn, key, ContainerRecordOf(*entry), create, fb)) {
    return rc;
  }
  if (flags & DIR_FLAG_CACHE) {
    DIR_DSC* dir = ctl->directory;
    // The list changes under the directory mutex; if MutexHold fails, its code is returned with
    // the record written but the entry not linked.
    MutexHold listing(ctl, dir->mutex, fb, (flags & DIR_FLAG_LOCK) != 0);
    if (int32_t rc = listing.Failure()) return rc;
    // Once linked, the entry belongs to the cache.
    LinkTail(dir->ctnCache, entry);
  }
  return MDS_RET_OK;
}

int32_t Dir_CtnDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTNDEF* entry, std::span<const uint8_t> key,
                      MDS_FEEDBACK* fb) {
  return DeleteEntry<ContainerKind>(ctl, txn, entry, key, fb);
}

int32_t Dir_CtnDeleteRecord(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key,
                            MDS_FEEDBACK* fb) {
  // Removes only the record from the containers file; no cache entry is touched.
  return DeleteRecord(&ctl->directory->files[kFileContainers], txn, key, fb);
}
