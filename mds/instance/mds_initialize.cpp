// MDS_QueryVR and MDS_Initialize: the start of a store instance, step by
// step, each step's failure ending the start through Mds_Terminate's
// clean-up mode, which undoes only what was done.
#include "mds/instance/mds_initialize.h"

#include <ctime>

#include "mds/admin/fill_repair.h"
#include "mds/convert/img_dsc.h"
#include "mds/data/lob_purge.h"
#include "mds/directory/directory.h"
#include "mds/instance/create_marker.h"
#include "mds/instance/ctl_file.h"
#include "mds/instance/ctl_flags.h"
#include "mds/instance/ctl_locks.h"
#include "mds/instance/ctl_vector.h"
#include "mds/instance/instance_block.h"
#include "mds/instance/mds_terminate.h"
#include "mds/instance/uri_parse.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage.h"
#include "spi/diag_switches.h"
#include "spi/feedback.h"
#include "spi/requester_id.h"
#include "spi/return_codes.h"
#include "spi/services_bind.h"

namespace {

// Instance states a start passes through.
constexpr uint32_t kStateMade = 1;
constexpr uint32_t kStateEnvironment = 2;
constexpr uint32_t kStateMutex = 3;
constexpr uint32_t kStateDirectory = 5;
constexpr uint32_t kStateReady = 6;

// The managed store's diagnostics options; the service keeps a pointer to
// it in each instance's vector, so it lives as long as the library.
SPI_DIAG_DSC g_storeDiagnostics = {
    SPI_DIAG_DSC_FMTID,
    {0, 0},
    "KMDS",
    5,
    0,
    {
        {"JTXN", CTL2_TXN},
        {"JCMP", CTL2_CMP},
        {"JLCL", 0x00000004},
        {"JULD", CTL2_ULD},
        {"JBRK", CTL2_JBRK},
    },
};

CTL_DSC* MakeInstanceBlock() {
  CTL_DSC* ctl = mds::instance::NewInstanceBlock();
  if (ctl == nullptr) return nullptr;
  ctl->FMTID = CTL_DSC_FMTID;
  ctl->hdl.FMTID = MDS_CTL_HDL_FMTID;
  ctl->hdl.owner = ctl;
  ctl->state = kStateMade;
  ctl->byteOrder = 0x1F;
  ctl->ptrBits = 8 * sizeof(void*);
  ctl->formatVersion = 1;
  ctl->createTime = static_cast<int64_t>(std::time(nullptr));
  return ctl;
}

// Steps 5 to 19 on a made block: 0 or 1 when the instance stands, else the
// failing step's code.
int32_t Start(CTL_DSC* ctl, int16_t uriLength, const char* uri, MDS_FEEDBACK* fb) {
  if (int32_t rc = MDS_Spi_Bind(&ctl->spi, spi::kInstanceRequester, nullptr, fb, 0);
      !spi::IsSuccess(rc)) {
    return rc;
  }
  const SPI_SLOTS& services = ctl->spi->Slots;
  services.Spi_Diag_Setup(ctl->spi, &g_storeDiagnostics, &ctl->flags2, fb);
  if ((ctl->flags2 & CTL2_JBRK) != 0) services.Spi_Diag_Break(ctl->spi, 1, 0, fb, 0);

  if (int32_t rc = Mds_UriParse(ctl, uriLength, uri, fb); rc != MDS_RET_OK) return rc;
  mds::instance::DeriveInstanceFlags(*ctl);

  // An open alone on the location keeps the others out until its repairs
  // below are done.
  if (int32_t rc = Ssm_EnvOpen(ctl, fb, SSM_ENV_OPEN_HOLD_ALONE); !spi::IsSuccess(rc)) return rc;
  ctl->state = kStateEnvironment;
  if (int32_t rc = Ssm_MutexAlloc(ctl, &ctl->mutex, fb, SSM_MUTEX_PROCESS_ONLY); rc != 0) {
    return rc;
  }
  ctl->state = kStateMutex;
  if (int32_t rc = Ssm_LockerIdGet(ctl, &ctl->locker, fb); rc != 0) return rc;

  if (int32_t rc = mds::instance::TakeProcessLock(ctl, fb); rc != MDS_RET_OK) return rc;
  if ((ctl->flags & CTL_SHARED) != 0) {
    if (int32_t rc = mds::instance::TakeSlotLock(ctl, fb); rc != MDS_RET_OK) return rc;
  }

  if (int32_t rc = mds::instance::BeginCreate(ctl, fb); rc != MDS_RET_OK) return rc;
  if (int32_t rc = Mds_CtlFileOpen(ctl, fb); !spi::IsSuccess(rc)) return rc;
  if (int32_t rc = Dir_Open(ctl, fb); !spi::IsSuccess(rc)) return rc;
  ctl->state = kStateDirectory;
  mds::instance::EndCreate(ctl);  // the store is whole
  if (int32_t rc = Mds_ImgOpen(ctl, fb); !spi::IsSuccess(rc)) return rc;
  ctl->sesTail = &ctl->sesHead;
  if (int32_t rc = Ssm_CheckpointOrPutOff(ctl, fb); !spi::IsSuccess(rc)) return rc;

  mds::instance::FillHandle(ctl);
  // A key or index a fill left unfinished (its process died) is withdrawn
  // before anyone can reach the table.
  mds::admin::FinishInterruptedFills(ctl);
  // LOB segments that a process which died left without a row naming them
  // go while nobody else can be writing any.
  if (Ssm_EnvHeldAlone(ctl)) mds::data::PurgeOrphanLobSegments(&ctl->hdl);
  Ssm_EnvLetOthersIn(ctl);
  // A warning a step left in the record is the start's answer.
  return fb->RCode == MDS_RET_WARN ? MDS_RET_WARN : MDS_RET_OK;
}

}  // namespace

extern "C" uint32_t MDS_QueryVR(void) { return MDS_VERSION_WORD; }

extern "C" int32_t MDS_Initialize(MDS_CTL_HDL** ppHdl, int16_t uriLength, const char* uri,
                                  MDS_FEEDBACK* fb, uint32_t /*flags: reserved*/) {
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  if (ppHdl == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "ppHdl");
  *ppHdl = nullptr;
  if (uri == nullptr || uriLength < 1 || uriLength > MDS_URI_MAX_LENGTH) {
    return spi::Fail(fb, MDS_RET_IVL_URI);
  }
  CTL_DSC* ctl = MakeInstanceBlock();
  if (ctl == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "CTL_DSC");

  const int32_t rc = Start(ctl, uriLength, uri, fb);
  if (!spi::IsSuccess(rc)) {
    // Some steps hand their code back without storing it.
    if (fb->RCode != rc) spi::Report(fb, rc);
    Mds_Terminate(&ctl->hdl, fb, MDS_MODE_CLEANUP);
    return rc;
  }
  ctl->state = kStateReady;
  *ppHdl = &ctl->hdl;
  return rc;
}
