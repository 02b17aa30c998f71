/*
 * Builds a container's lookup key and its SHA-256 lock-name digest from the name, and finds the
 * container under the container lock. A cached entry is refreshed against the directory's change
 * counter, read under that lock. A miss is read from the store into a new entry that joins the
 * cache. Both functions use the request area's buffers unless MDS_CTN_CALLER_BUFFERS names the
 * caller's own. FindNamedContainer then turns not-found into ADMCTNINFND for requests that need an
 * existing container.
 */
#include "mds/admin/ctn_lookup.h"

#include <cstring>
#include <span>

#include "mds/directory/ctn_records.h"
#include "mds/directory/dir_refresh.h"
#include "mds/directory/dir_state.h"
#include "mds/directory/directory.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"
#include "spi/sha256.h"

using namespace mds::directory;

int32_t Mds_CtnKeyBuild(CTL_DSC* ctl, const MDS_EXT_CTNREF* name, DIR_CTNKEY* key,
                        SPC_LOCKNAME* digest, MDS_FEEDBACK* fb, uint32_t flags) {
  // Without the flag, any buffers the caller passed are ignored in favour of the request area's.
  if ((flags & MDS_CTN_CALLER_BUFFERS) == 0) {
    key = &ctl->directory->admReq.ctnKey;
    digest = &ctl->directory->admReq.ctnLockName;
  }
  // A missing name or buffer fails before anything is cleared.
  if (name == nullptr || key == nullptr || digest == nullptr) return spi::Report(fb, MDS_RET_FAIL);
  std::memset(key, 0, sizeof *key);
  std::memset(digest, 0, sizeof *digest);
  // The length first: an empty name has no first byte to look at.
  if (name->nameLength < 1 || name->nameLength > MDS_CTN_NAME_MAX) {
    return spi::Fail(fb, MDS_RET_ADMCTNILL);
  }
  if (name->name[0] == '\0') return spi::Fail(fb, MDS_RET_ADMCTNINAME);
  // The key is the name's bytes as given: "Sales" gives length 5 and those five bytes. The
  // digest's length is the full lock-name length whatever the name's length.
  key->length = name->nameLength;
  std::memcpy(key->bytes, name->name, name->nameLength);
  digest->length = SPC_LOCK_NAME_MAX;
  Spi_Sha256Calc(name->nameLength, digest->bytes, name->name);
  return MDS_RET_OK;
}

int32_t Mds_CtnDirGet(CTL_DSC* ctl, SPC_TXN* txn, const DIR_CTNKEY* key, DIR_CTNDEF** entry,
                      const SPC_LOCKNAME* digest, SPC_LOCKREQ* lock, MDS_FEEDBACK* fb,
                      uint32_t flags) {
  if (entry != nullptr) *entry = nullptr;
  // Only transactional instances take the container lock, and NOWAIT makes a held lock fail at
  // once instead of queueing. The request-area flag is set only when the request area's buffers
  // are in use.
  if (ctl->flags & CTL_TRANSACTIONAL) {
    if (int32_t rc = Ssm_LockGet(ctl, lock, fb, SSM_LOCK_NOWAIT)) return rc;
    if ((flags & MDS_CTN_CALLER_BUFFERS) == 0) {
      ctl->directory->admReq.flags |= DIR_ADMREQ_CTN_LOCKED;
    }
  }
  const std::span<const uint8_t> bytes(key->bytes, key->length);
  // Cleared so the warning checks below see only what these calls set.
  fb->WCode = 0;
  // Under the container lock: the counter says whether another process
  // changed the directory since this process's cache was last current.
  DirState state;
  int32_t rc = Dir_StateRead(ctl, txn, &state, fb);
  // A lock conflict while reading the state or searching answers SDIR_RESP; one while refreshing
  // or reading the record answers RDIR_RESP.
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_SSM_RESP) {
    return spi::Warn(fb, MDS_RET_WARN_SDIR_RESP);
  }
  if (rc != MDS_RET_OK) return rc;
  void* cached = nullptr;
  rc = Dir_Exists(ctl, txn, bytes, digest->bytes, kContainerRecordType, &cached, fb,
                  DIR_FLAG_CACHE | DIR_FLAG_LOCK);
  if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_SSM_RESP) {
    return spi::Warn(fb, MDS_RET_WARN_SDIR_RESP);
  }
  if (rc != MDS_RET_OK) return rc;
  auto* found = static_cast<DIR_CTNDEF*>(cached);
  if (found != nullptr) {
    // Session open reads again outside its session's transaction: a read
    // lock kept for the session's life would hold off other processes'
    // container requests.
    SPC_TXN* reads = (flags & MDS_CTN_CALLER_BUFFERS) != 0 ? nullptr : txn;
    // The cached entry is checked against the counter just read and may be replaced through
    // `found`.
    rc = Dir_CtnRefresh(ctl, reads, &found, state.counter, fb);
    if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_SSM_RESP) {
      return spi::Warn(fb, MDS_RET_WARN_RDIR_RESP);
    }
    if (rc != MDS_RET_OK) return rc;
  }
  if (found == nullptr && entry != nullptr) {
    // Another process sharing the store made it: it joins this process's
    // cache.
    rc = Dir_CtnRead(ctl, txn, bytes, nullptr, &found, fb,
                     DIR_FLAG_LOCK | DIR_FLAG_ALLOCATE | DIR_FLAG_CACHE);
    if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_SSM_RESP) {
      return spi::Warn(fb, MDS_RET_WARN_RDIR_RESP);
    }
    if (rc != MDS_RET_OK) return rc;
    // The new entry is stamped with the counter read above, so a later refresh compares against
    // it.
    found->seen = state.counter;
  }
  fb->WCode = 0;
  if (entry != nullptr) *entry = found;
  return MDS_RET_OK;
}

namespace mds::admin {

int32_t NamedContainerWork::Check(MDS_FEEDBACK* fb) {
  if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_CTNREF");
  return MDS_RET_OK;
}

int32_t FindNamedContainer(AdminRequest& req, DIR_CTNDEF** entry) {
  const int32_t rc = FindContainer(req, entry);
  // Only not-found becomes ADMCTNINFND. The warning code is cleared first, so the failure carries
  // no leftover warning.
  if (rc == MDS_RET_WARN && req.fb()->WCode == MDS_RET_WARN_NOTFND) {
    req.fb()->WCode = 0;
    return spi::Fail(req.fb(), MDS_RET_ADMCTNINFND);
  }
  return rc;
}

}  // namespace mds::admin
