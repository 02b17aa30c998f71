// Finding a container by its name: the container key and its digest, and
// the lookup under the container lock that the container and table-set
// requests, the table-set lists and session open share.
//
// The key and the digest go into the request area of the administration
// frame, or with MDS_CTN_CALLER_BUFFERS into the caller's own buffers
// (session open, which runs outside the frame).
#pragma once

#include <cstdint>

#include "mds/admin/adm_frame.h"
#include "mds/admin/ctn_blocks.h"
#include "mds/directory/ctn_cache.h"
#include "mds/directory/dir_admreq.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

// Flag of both functions: the caller's key, digest and lock request, not
// the request area's; the lookup then leaves the request flags alone.
constexpr uint32_t MDS_CTN_CALLER_BUFFERS = 0x10000000;

// Builds the container key of `name` and the digest record (length 32 and
// the SHA-256 of the name bytes), into `key` and `digest` (cleared first)
// with MDS_CTN_CALLER_BUFFERS, else into the request area. 0; 211 for a
// length outside 1 to 384; 210 for a name whose first byte is NUL; -1 for a
// missing name or buffer.
int32_t Mds_CtnKeyBuild(CTL_DSC* ctl, const MDS_EXT_CTNREF* name, DIR_CTNKEY* key,
                        SPC_LOCKNAME* digest, MDS_FEEDBACK* fb, uint32_t flags);

// Takes the container lock of `lock` without waiting (on a transactional
// instance), then finds the container of `key` (`digest`): in CTN_CACHE,
// else in dc00.mds, and when `entry` is given reads it into a new entry
// linked into CTN_CACHE. 0 found (the entry through `entry`); 1 with WCode
// 1 not found; 1 with WCode 480 when the lock was refused or deadlocked
// (the library's answer in ICode); 1 with WCode 402 (the search) or 403
// (the read) on a lock conflict in dc00.mds; the lock's, search's or
// read's failure code. `*entry` is null unless found.
int32_t Mds_CtnDirGet(CTL_DSC* ctl, SPC_TXN* txn, const DIR_CTNKEY* key, DIR_CTNDEF** entry,
                      const SPC_LOCKNAME* digest, SPC_LOCKREQ* lock, MDS_FEEDBACK* fb,
                      uint32_t flags);

namespace mds::admin {

// The two as a request of the frame uses them: on the request area, with a
// lock that another request holds answered by the request's conflict code
// (212 or 290).
inline int32_t BuildContainerKey(AdminRequest& req, const MDS_EXT_CTNREF* name) {
  return Mds_CtnKeyBuild(req.ctl(), name, nullptr, nullptr, req.fb(), 0);
}
inline int32_t FindContainer(AdminRequest& req, DIR_CTNDEF** entry) {
  DIR_ADMREQ& area = req.area();
  return req.RefuseHeldLock(Mds_CtnDirGet(req.ctl(), req.txn(), &area.ctnKey, entry,
                                          &area.ctnLockName, &area.ctnLock, req.fb(), 0));
}

// FindContainer, with an unknown name answered 214: for the requests on
// an existing container.
int32_t FindNamedContainer(AdminRequest& req, DIR_CTNDEF** entry);

// A request on one existing container named by a reference (drop,
// describe): the reference is required, its key is built once admitted,
// and a name not found answers 214.
class NamedContainerWork : public AdminWork {
 public:
  int32_t Check(MDS_FEEDBACK* fb) override;
  int32_t Prepare(AdminRequest& req) override { return BuildContainerKey(req, ref_); }

 protected:
  explicit NamedContainerWork(const MDS_EXT_CTNREF* ref) : ref_(ref) {}
  ~NamedContainerWork() = default;

 private:
  const MDS_EXT_CTNREF* ref_;
};

}  // namespace mds::admin
