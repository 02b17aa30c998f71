// AdmCreCtn: a new container record and its cache entry.
#include <ctime>
#include <cstring>
#include <string_view>

#include "mds/admin/adm_container.h"
#include "mds/admin/adm_frame.h"
#include "mds/admin/ctn_lookup.h"
#include "mds/admin/location_input.h"
#include "mds/directory/ctn_records.h"
#include "mds/directory/dir_files.h"
#include "mds/directory/dir_list.h"
#include "mds/directory/directory.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

// Item name handed to ResolveLocationInput, so a rejected location is reported against it in the
// feedback line.
constexpr std::string_view kLocationItem = "CTN DIRLOC";

// Admin-frame work for one container create. Check runs on the raw input and Prepare builds the
// key and digest into the request area. Attempt can run more than once on the same object, so the
// built entry and its ownership flag are kept in fields.
class CreateContainer final : public AdminWork {
 public:
  // The input stays the caller's; Attempt writes the drawn container number back into it.
  explicit CreateContainer(MDS_INP_CTN* input) : input_(input) {}
  ~CreateContainer() {
    // A committed entry belongs to the cache; any other was unlinked by the
    // frame's undo and is still this request's.
    if (entry_ != nullptr && !committed_) FreeContainerEntry(entry_);
  }
  // Called by AdmCreCtn only after the frame reports success; from then on the destructor leaves
  // the entry to the cache.
  void MarkCommitted() { committed_ = true; }

  // A null input fails before anything else is touched. The location goes by address, so the check
  // may rewrite its length and bytes in place.
  int32_t Check(MDS_FEEDBACK* fb) override {
    if (input_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_INP_CTN");
    return ResolveLocationInput(&input_->locationLength, input_->location, kLocationItem, fb);
  }

  int32_t Prepare(AdminRequest& req) override { return BuildContainerKey(req, &input_->name); }

  int32_t Attempt(AdminRequest& req) override {
    DIR_CTNDEF* existing = nullptr;
    int32_t rc = FindContainer(req, &existing);
    if (rc == MDS_RET_OK) return spi::Fail(req.fb(), MDS_RET_ADMCTNEXIST);
    // Only the not-found warning lets the create go on; any other answer, a lock conflict
    // included, is returned as it stands.
    if (rc != MDS_RET_WARN || req.fb()->WCode != MDS_RET_WARN_NOTFND) return rc;
    // Clears the not-found warning so it does not carry into a successful answer.
    spi::ClearFeedback(req.fb());

    // A retry reuses the entry built by an earlier attempt; only the first attempt allocates one.
    if (entry_ == nullptr && (rc = BuildEntry(req)) != MDS_RET_OK) return rc;
    // Drawn in every attempt: an abort takes the draw back, so a number
    // kept from an aborted attempt could be handed out again.
    uint32_t number = 0;
    rc = Ssm_SeqGet(req.ctl(), DirSequence(req.dir(), SPC_SEQ_CONTAINERS), req.txn(), &number,
                    req.fb());
    if (rc != MDS_RET_OK) return spi::Report(req.fb(), rc);
    // The entry keeps the number big-endian in two bytes. For example, 258 gives number[0] 1 and
    // number[1] 2. Only the low 16 bits reach the entry and the input.
    input_->number = static_cast<uint16_t>(number);
    entry_->number[0] = static_cast<uint8_t>(number >> 8);
    entry_->number[1] = static_cast<uint8_t>(number);

    CTL_DSC* ctl = req.ctl();
    DIR_CTNDEF* entry = entry_;
    // The write below may already have linked the entry into the container cache. On abort this
    // undo unlinks it, so the entry is again this request's and the destructor frees it. The
    // lambda captures plain pointers because it runs after Attempt has returned.
    if ((rc = req.OnAbort([ctl, entry] {
          if (IsLinked(ctl->directory->ctnCache, entry)) Unlink(ctl->directory->ctnCache, entry);
        }))) {
      return rc;
    }
    return Dir_CtnWrite(ctl, req.txn(), entry_, {}, req.fb(),
                        DIR_FLAG_CREATE | DIR_FLAG_CACHE | DIR_FLAG_LOCK);
  }

 private:
  // The entry is built once and kept for a retry.
  int32_t BuildEntry(AdminRequest& req) {
    const DIR_ADMREQ& area = req.area();
    ContainerRecord record;
    record.createTime = static_cast<int64_t>(std::time(nullptr));
    record.options = input_->options;
    // The digest is the SHA-256 lock name that Mds_CtnKeyBuild put in the request area, and the
    // name is the key's bytes.
    record.digest = area.ctnLockName.bytes;
    record.name = {reinterpret_cast<const char*>(area.ctnKey.bytes), area.ctnKey.length};
    // An empty location falls back to the directory's own path.
    record.location =
        input_->locationLength != 0
            ? std::string_view(reinterpret_cast<const char*>(input_->location),
                               input_->locationLength)
            : std::string_view(DirectoryPath(req.ctl()));
    entry_ = NewContainerEntry(record);
    if (entry_ == nullptr) return spi::Fail(req.fb(), MDS_RET_SYS_MALLOC, "DIR_CTNDEF");
    return MDS_RET_OK;
  }

  MDS_INP_CTN* input_;
  DIR_CTNDEF* entry_ = nullptr;
  bool committed_ = false;
};

}  // namespace

// The work object lives on this stack, so its destructor decides whether the entry is freed. It is
// marked committed on any success answer, warnings included.
extern "C" int32_t AdmCreCtn(MDS_CTL_HDL* hdl, MDS_INP_CTN* input, MDS_FEEDBACK* fb,
                             uint32_t flags) {
  CreateContainer work(input);
  const int32_t rc = RunAdminRequest(kAdmCreCtn, hdl, fb, flags, work);
  if (spi::IsSuccess(rc)) work.MarkCommitted();
  return rc;
}
