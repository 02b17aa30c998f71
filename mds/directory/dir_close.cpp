// Dir_Close: releases the caches, rewrites the header, closes the sequences
// and files (removing them when the instance is discarded, or when a failed
// start of a new instance made them), and frees the directory block.
#include <bitset>

#include "mds/directory/dir_answers.h"
#include "mds/directory/dir_close_hooks.h"
#include "mds/directory/directory.h"
#include "mds/directory/record_codec.h"
#include "mds/storage/folder_owner.h"
#include "mds/storage/storage.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::directory;

namespace {

// 0, or the first failure of the table sets' closes and (on discard)
// removals.
int32_t ReleaseCaches(CTL_DSC* ctl, DIR_DSC* dir, MDS_FEEDBACK* fb, uint32_t mode) {
  FirstAnswer answer(fb);
  while (DIR_CTNDEF* container = dir->ctnCache.head) {
    answer.Note(CloseContainerTableSets(ctl, container, answer.Record(), mode));
    Unlink(dir->ctnCache, container);
    FreeContainerEntry(container);
  }
  while (DIR_TBLMST* master = dir->mstCache.head) {
    FreeMasterDefinitions(master);
    Unlink(dir->mstCache, master);
    FreeMasterEntry(master);
  }
  return answer.code();
}

void FreeMutex(CTL_DSC* ctl, SPC_MUTEX* mutex, MDS_FEEDBACK* fb) {
  if (*mutex != 0) Ssm_MutexFree(ctl, *mutex, fb);
  *mutex = 0;
}

}  // namespace

int32_t Dir_Close(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t mode) {
  DIR_DSC* dir = ctl->directory;
  if (!spi::IdWordIs(dir, DIR_DSC_FMTID)) return MDS_RET_OK;
  int32_t result = ReleaseCaches(ctl, dir, fb, mode);

  // Only a header this open read or wrote is rewritten: an open that failed
  // before reading it would otherwise store zeros over the instance's
  // settings.
  if ((dir->files[kFileControl].flags & SPC_DBF_OPEN) &&
      dir->hdrAreaLength == DIR_HDR_AREA_LENGTH) {
    const int32_t rc = Dir_HdrWrite(ctl, fb, DIR_FLAG_UPDATE);
    if (rc != MDS_RET_OK) result = rc;
  }

  for (SPC_SEQ& seq : dir->sequences) {
    if (seq.seq != nullptr) Ssm_SeqClose(ctl, &seq, fb);
  }

  std::bitset<kDirFileCount> opened;
  for (DirFile i : kDirCloseOrder) {
    SPC_DBF& file = dir->files[i];
    if ((file.flags & SPC_DBF_OPEN) == 0) continue;
    opened.set(i);
    if (Ssm_DbClose(ctl, &file, fb) != MDS_RET_OK) {
      result = spi::Fail(fb, kDirFiles[i].closeCode, kDirFiles[i].name);
    }
  }

  // A new instance whose start failed takes back the files it created (they
  // were created exclusively, so every file it opened is its own).
  const bool discard = mode == MDS_MODE_DISCARD;
  const bool undoCreate = mode == MDS_MODE_CLEANUP && (ctl->flags & CTL_CREATE) != 0;
  // A file that stays is reported, after every removal was tried, unless a
  // failure is the answer already.
  if (discard || undoCreate) {
    MDS_FEEDBACK scratch = spi::PrivateFeedback();
    for (DirFile i : kDirCloseOrder) {
      SPC_DBF& file = dir->files[i];
      if (file.fileName[0] == '\0' || (!discard && !opened.test(i))) continue;
      MDS_FEEDBACK* record = result == MDS_RET_OK ? fb : &scratch;
      const int32_t removed = Ssm_DbRemove(ctl, &file, DirectoryPath(ctl), record);
      if (result == MDS_RET_OK) result = removed;
    }
    // The store is gone: its mark on a directory made outside its location
    // goes with it.
    if ((ctl->flags & CTL_VIRTUAL) == 0) {
      mds::storage::ReleaseFolder(DirectoryPath(ctl), ctl->loc.text);
    }
  }

  FreeMutex(ctl, &dir->deflateMutex, fb);
  FreeMutex(ctl, &dir->inflateMutex, fb);
  StreamsEnd(dir);
  FreeMutex(ctl, &dir->mutex, fb);

  ctl->directory = nullptr;
  spi::ClearIdWord(dir);
  spi::CrtFree(dir);
  return result;
}
