/*
 * Binds master records to the shared record-access templates through the MasterKind traits: the
 * file, the key and value buffer sizes, the item names put into failure texts, the cache, and the
 * codec and entry functions. Each Dir_Mst function forwards to one template, either LoadCache,
 * ReadEntry, PutRecord, DeleteEntry or DeleteRecord. Dir_MstWrite adds its own flag handling and
 * cache linking.
 */
#include "mds/directory/mst_records.h"

#include "mds/directory/record_access.h"

namespace mds::directory {
namespace {

struct MasterKind {
  using Record = MasterRecord;
  using Entry = DIR_TBLMST;
  static constexpr DirFile kFile = kFileMasters;
  // 324 bytes leave room above the longest key of 322.
  static constexpr std::size_t kKeyMax = kMasterKeyBuffer;
  static constexpr std::size_t kValueMax = kMasterValueMax;
  // These names appear in failure texts; a damaged value reports "(DIR_TBLMST)".
  static constexpr std::string_view kEntryItem = "DIR_TBLMST";
  static constexpr std::string_view kCacheItem = "MST_CACHE";
  static MST_CACHE& Cache(DIR_DSC* dir) { return dir->mstCache; }
  static bool Decode(std::span<const uint8_t> value, Record* record) {
    return DecodeMasterValue(value, record);
  }
  static std::size_t Encode(const Record& record, std::span<uint8_t, kValueMax> out) {
    return EncodeMasterValue(record, out);
  }
  static std::size_t EntrySize(const Record& record) { return MasterEntrySize(record); }
  static Entry* NewEntry(const Record& record) { return NewMasterEntry(record); }
  static void FillEntry(Entry* entry, const Record& record) { FillMasterEntry(entry, record); }
  static void FreeEntry(Entry* entry) { FreeMasterEntry(entry); }
};

}  // namespace
}  // namespace mds::directory

using namespace mds::directory;

int32_t Dir_MstLoad(CTL_DSC* ctl, MDS_FEEDBACK* fb) { return LoadCache<MasterKind>(ctl, fb); }

int32_t Dir_MstRead(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key, DIR_TBLMST* entry,
                    DIR_TBLMST** newEntry, MDS_FEEDBACK* fb, uint32_t flags) {
  // A master read into a new entry always joins the cache.
  const bool allocate = (flags & DIR_FLAG_ALLOCATE) != 0;
  return ReadEntry<MasterKind>(ctl, txn, key, entry, newEntry, fb, (flags & DIR_FLAG_LOCK) != 0,
                               allocate, allocate);
}

int32_t Dir_MstWrite(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* entry, std::span<const uint8_t> key,
                     MDS_FEEDBACK* fb, uint32_t flags) {
  // Without CREATE or UPDATE the call succeeds and touches nothing, even with a null entry.
  if ((flags & (DIR_FLAG_CREATE | DIR_FLAG_UPDATE)) == 0) return MDS_RET_OK;
  if (entry == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  DIR_DSC* dir = ctl->directory;
  // The mutex is taken only with DIR_FLAG_LOCK. It is then held across both the put and the link,
  // so no search of the list sees a half-written master.
  MutexHold listing(ctl, dir->mutex, fb, (flags & DIR_FLAG_LOCK) != 0);
  if (int32_t rc = listing.Failure()) return rc;
  const bool create = (flags & DIR_FLAG_CREATE) != 0;
  // The value is encoded from the entry's record view. With create set, an existing key makes the
  // put fail.
  if (int32_t rc = PutRecord<MasterKind>(ctl, txn, key, MasterRecordOf(*entry), create, fb)) {
    return rc;
  }
  // The link happens only after a successful put. After a failure the entry is not linked and
  // stays with the caller.
  if (flags & DIR_FLAG_CACHE) LinkTail(dir->mstCache, entry);
  return MDS_RET_OK;
}

int32_t Dir_MstDelete(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* entry, std::span<const uint8_t> key,
                      MDS_FEEDBACK* fb) {
  return DeleteEntry<MasterKind>(ctl, txn, entry, key, fb);
}

int32_t Dir_MstDeleteRecord(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key,
                            MDS_FEEDBACK* fb) {
  // This goes straight to the masters file; no cache entry is read, unlinked or freed.
  return DeleteRecord(&ctl->directory->files[kFileMasters], txn, key, fb);
}
