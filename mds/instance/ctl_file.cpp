#include "mds/instance/ctl_file.h"

#include <cstring>

#include "mds/instance/ctl_text.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace {

using mds::instance::AssignText;
using mds::instance::TextOf;
using mds::instance::TextRef;

constexpr char kFileName[] = "ebds.mds";
constexpr uint16_t kMaxDataLength = 344;  // the larger record, MdlRec
constexpr uint16_t kKeyLength = 2;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kOpenFlags = SSM_OPEN_BTREE | SSM_OPEN_OWN_MUTEX | SSM_OPEN_AUTOCOMMIT;
static_assert(kOpenFlags == 0x122);
static_assert(sizeof kFileName <= SPC_DBF_NAME_LEN);

bool Creating(const CTL_DSC& ctl) { return (ctl.flags & CTL_CREATE) != 0; }

void ApplyDefaults(CTL_DSC& ctl) {
  if (ctl.lnm.length == 0) AssignText(TextRef(ctl.lnm), MDS_DEFAULT_LOGICAL_NAME);
  if (ctl.onm.length == 0) AssignText(TextRef(ctl.onm), MDS_DEFAULT_OWNER_NAME);
  if (ctl.ddr.length == 0) AssignText(TextRef(ctl.ddr), TextOf(ctl.loc));
}

}  // namespace

int32_t Mds_CtlFileOpen(CTL_DSC* ctl, MDS_FEEDBACK* fb) {
  int rc = deflateInit(&ctl->deflater, Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) return spi::FailF(fb, MDS_RET_CTLZLIBDI, "zlib rc=%d", rc);
  rc = inflateInit(&ctl->inflater);
  if (rc != Z_OK) return spi::FailF(fb, MDS_RET_CTLZLIBII, "zlib rc=%d", rc);

  SPC_DBF& file = ctl->ctlFile;
  file = SPC_DBF{};
  file.kind = SPC_DBF_KIND_INSTANCE;
  file.number = 1;
  file.maxDataLength = kMaxDataLength;
  file.keyLength = kKeyLength;
  std::memcpy(file.fileName, kFileName, sizeof kFileName);
  const uint32_t flags = kOpenFlags | (Creating(*ctl) ? SSM_OPEN_CREATE : 0);
  int32_t result = Ssm_DbOpen(ctl, &file, ctl, kPageSize, ctl->loc.text, fb, flags);
  if (!spi::IsSuccess(result)) return result;

  if (Creating(*ctl)) {
    ApplyDefaults(*ctl);
    result = Mds_IdrRecWrite(ctl, fb);
    if (spi::IsSuccess(result)) result = Mds_MdlRecWrite(ctl, fb);
  } else {
    result = Mds_IdrRecRead(ctl, fb);
    if (spi::IsSuccess(result)) result = Mds_MdlRecRead(ctl, fb);
  }
  return result;
}

int32_t Mds_CtlFileClose(CTL_DSC* ctl, MDS_FEEDBACK* fb, uint32_t mode) {
  SPC_DBF& file = ctl->ctlFile;
  // Opened by an exclusive create: this instance made the file, and a
  // create that fails takes it away again. A file that was there before
  // (its create refused) is left alone.
  const bool made = Creating(*ctl) && file.db != nullptr;
  int32_t result = MDS_RET_OK;
  if (file.db != nullptr) result = Ssm_DbClose(ctl, &file, fb);

  // The storage layer lets the handle go even when the close fails, so the
  // removal can follow; the close's failure is what the caller hears. A
  // descriptor without a name was never opened: there is nothing to remove.
  const bool remove = mode == MDS_MODE_DISCARD || (mode == MDS_MODE_CLEANUP && made);
  if (remove && file.fileName[0] != '\0') {
    const int32_t removed = Ssm_DbRemove(ctl, &file, ctl->loc.text, fb);
    if (spi::IsSuccess(result)) result = removed;
  }
  deflateEnd(&ctl->deflater);
  inflateEnd(&ctl->inflater);
  return result;
}
