// The existence test of a directory record: a cache search for the two
// cached families, else a get that reads no value.
#include "mds/directory/dir_answers.h"
#include "mds/directory/dir_list.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/directory.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::directory;
namespace storage = mds::storage;

namespace {

DirFile FileOfRecordType(uint8_t recordType) {
  if (recordType == kRecordTypeMaster) return kFileMasters;
  if (recordType >= kRecordTypeDefinitionFirst && recordType <= kRecordTypeDefinitionLast) {
    return kFileDefinitions;
  }
  if (recordType == kRecordTypeContainer) return kFileContainers;
  return kFileTableSets;
}

}  // namespace

int32_t Dir_Exists(CTL_DSC* ctl, SPC_TXN* txn, std::span<const uint8_t> key,
                   const uint8_t* cacheKey, uint8_t recordType, void** entry, MDS_FEEDBACK* fb,
                   uint32_t flags) {
  DIR_DSC* dir = ctl->directory;
  if (entry != nullptr) *entry = nullptr;
  const bool cached = recordType == kRecordTypeMaster || recordType == kRecordTypeContainer;
  if ((flags & DIR_FLAG_CACHE) && cached && cacheKey != nullptr) {
    MutexHold searching(ctl, dir->mutex, fb, (flags & DIR_FLAG_LOCK) != 0);
    if (int32_t rc = searching.Failure()) return rc;
    void* hit = recordType == kRecordTypeMaster
                    ? static_cast<void*>(FindByDigest(dir->mstCache, cacheKey))
                    : static_cast<void*>(FindByDigest(dir->ctnCache, cacheKey));
    if (hit != nullptr) {
      if (entry != nullptr) *entry = hit;
      return MDS_RET_OK;
    }
  }
  // An empty buffer asks only whether the key is there.
  uint32_t length = 0;
  const storage::DbAnswer answer =
      storage::RecordGet(&dir->files[FileOfRecordType(recordType)], txn, key, {}, &length);
  return AnswerOf(answer, DirAccess::kGet, fb);
}
