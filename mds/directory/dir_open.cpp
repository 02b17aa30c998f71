// Dir_Open: the directory block, its mutexes and streams, the ten files and
// three sequences, the header, and the two caches.
#include <cstring>

#include "mds/directory/ctn_records.h"
#include "mds/directory/dir_refresh.h"
#include "mds/directory/dir_state.h"
#include "mds/directory/directory.h"
#include "mds/directory/header_record.h"
#include "mds/directory/mst_records.h"
#include "mds/directory/record_access.h"
#include "mds/directory/record_codec.h"
#include "mds/storage/folder_owner.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::directory;

namespace {

constexpr uint32_t kOpenFlags = SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT | SSM_OPEN_OWN_MUTEX;

int32_t AllocMutex(CTL_DSC* ctl, SPC_MUTEX* mutex, MDS_FEEDBACK* fb) {
  const int32_t rc = Ssm_MutexAlloc(ctl, mutex, fb, SSM_MUTEX_PROCESS_ONLY);
  return rc == 0 ? MDS_RET_OK : spi::Report(fb, rc);
}

int32_t OpenFiles(CTL_DSC* ctl, DIR_DSC* dir, MDS_FEEDBACK* fb) {
  const uint32_t flags = kOpenFlags | ((ctl->flags & CTL_CREATE) ? SSM_OPEN_CREATE : 0);
  // A directory made outside the location that another store (a copy's
  // original) uses is refused with the first file's code, naming the
  // folder. A create there is refused by its first file, which exists.
  if ((ctl->flags & (CTL_VIRTUAL | CTL_CREATE)) == 0) {
    const mds::storage::FolderClaim claim =
        mds::storage::ClaimFolder(DirectoryPath(ctl), ctl->loc.text);
    if (!claim.ours()) {
      return mds::storage::RefuseFolder(fb, kDirFiles[0].openCode, DirectoryPath(ctl), claim);
    }
  }
  for (std::size_t i = 0; i < kDirFileCount; ++i) {
    const DirFileInfo& info = kDirFiles[i];
    SPC_DBF& file = dir->files[i];
    file.kind = SPC_DBF_KIND_DIRECTORY;
    file.number = static_cast<uint8_t>(i + 1);
    file.maxDataLength = info.maxDataLength;
    file.keyLength = info.keyLength;
    std::memcpy(file.fileName, info.name.data(), info.name.size());
    const int32_t rc = Ssm_DbOpen(ctl, &file, dir, kDirPageSize, DirectoryPath(ctl), fb, flags);
    // The file's own code, naming the file (the open's lines are built).
    if (!spi::IsSuccess(rc)) return spi::Fail(fb, info.openCode, info.name);
  }
  return MDS_RET_OK;
}

int32_t OpenSequences(CTL_DSC* ctl, DIR_DSC* dir, MDS_FEEDBACK* fb) {
  for (std::size_t i = 0; i < kDirSequenceCount; ++i) {
    SPC_SEQ& seq = dir->sequences[i];
    seq.type = kDirSequences[i].type;
    seq.keyLength = SPC_SEQ_KEY_LEN;
    const DirWordKey key = MakeDirWordKey(kDirSequences[i].keyWord);
    std::memcpy(seq.key, key.data(), key.size());
    // Created with their ranges when the instance is being created.
    const int32_t rc = Ssm_SeqOpen(ctl, &seq, fb, 0);
    if (!spi::IsSuccess(rc)) return spi::Report(fb, rc);
  }
  return MDS_RET_OK;
}

// The state record at the start, read again after lock conflicts as the
// cache loads are; a conflict that outlasts the attempts fails the start
// (1064), never a warning it would count as success.
int32_t ReadState(CTL_DSC* ctl, DirState* state, MDS_FEEDBACK* fb) {
  for (int attempt = 1;; ++attempt) {
    const int32_t rc = Dir_StateRead(ctl, nullptr, state, fb);
    if (rc != MDS_RET_WARN) return rc;
    if (attempt == kLoadAttempts) {
      fb->WCode = 0;
      return spi::Fail(fb, MDS_RET_SSM_DBFGET, "DIR_STATE");
    }
  }
}

// Opening an existing instance: its creation settings come back from the
// header, and the caches are filled.
int32_t ReadBack(CTL_DSC* ctl, DIR_DSC* dir, MDS_FEEDBACK* fb) {
  if (int32_t rc = Dir_HdrRead(ctl, fb, DIR_FLAG_LOCK)) return rc;
  ctl->frm = dir->frm;
  ctl->opt = dir->opt;
  ctl->enc = dir->enc;
  if (dir->frm == CTL_FRM_SECURED) ctl->flags |= CTL_SECURED;
  if (dir->opt == CTL_OPT_SMALL_DISK) ctl->flags |= CTL_SMALL_DISK;

  // Read before the caches: they are current at least as of this counter.
  DirState state;
  if (int32_t rc = ReadState(ctl, &state, fb)) return rc;
  const int32_t containers = Dir_CtnLoad(ctl, fb);
  if (!spi::IsSuccess(containers)) return containers;
  const int32_t masters = Dir_MstLoad(ctl, fb);
  if (!spi::IsSuccess(masters)) return masters;
  // Either file may be empty (1 with WCode 1); that is a directory like
  // any other, not a warning of the start.
  if (containers != MDS_RET_OK || masters != MDS_RET_OK) spi::ClearFeedback(fb);
  MarkCachesCurrent(dir, state.counter);
  return MDS_RET_OK;
}

}  // namespace

int32_t Dir_Open(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  auto* dir = static_cast<DIR_DSC*>(spi::CrtAllocZeroed(sizeof(DIR_DSC)));
  if (dir == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "DIR_DSC");
  dir->FMTID = DIR_DSC_FMTID;
  ctl->directory = dir;
  std::memcpy(dir->hdrKey, kHeaderKey.data(), kHeaderKey.size());

  if (int32_t rc = AllocMutex(ctl, &dir->mutex, fb)) return rc;
  if (int32_t rc = AllocMutex(ctl, &dir->deflateMutex, fb)) return rc;
  if (int32_t rc = DeflaterInit(dir, fb)) return rc;
  if (int32_t rc = AllocMutex(ctl, &dir->inflateMutex, fb)) return rc;
  if (int32_t rc = InflaterInit(dir, fb)) return rc;
  if (int32_t rc = OpenFiles(ctl, dir, fb)) return rc;
  if (int32_t rc = OpenSequences(ctl, dir, fb)) return rc;

  if ((ctl->flags & CTL_CREATE) == 0) return ReadBack(ctl, dir, fb);
  dir->createTime = ctl->createTime;
  dir->mode = ctl->mode;
  dir->frm = ctl->frm;
  dir->opt = ctl->opt;
  dir->enc = ctl->enc;
  dir->byteOrder = kStoredByteOrder;
  dir->ptrBits = kStoredPtrBits;
  return Dir_HdrWrite(ctl, fb, DIR_FLAG_LOCK | DIR_FLAG_CREATE);
}
