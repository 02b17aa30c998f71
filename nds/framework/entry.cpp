#include "nds/framework/entry.h"

#include <ctime>

#include "nds/framework/driver_kind.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/row_movers.h"
#include "nds/framework/session_ops.h"
#include "spi/block_ids.h"
#include "spi/diag_switches.h"
#include "spi/requester_id.h"
#include "spi/services_bind.h"
#include "mds/registry/ds_registry.h"

namespace nds {
namespace {

SPI_DIAG_DSC g_diag = {
    SPI_DIAG_DSC_FMTID, {0, 0}, "KNDS", 1, 0, {{"JBRK", kDiagBreakMask}},
};

// A zeroed control block with its id words and markers; the session list
// empty and the attachment's slots filled.
void FillControlBlock(NDS_CTL_DSC* ctl) {
  ctl->FMTID = NDS_CTL_DSC_FMTID;
  ctl->BoMark = SPI_BOMARK_LITTLE;
  ctl->PtrBits = SPI_PTRBITS;
  ctl->FmtVer = SPI_FMTVER;
  // Kept for the reports; the low 32 bits of the real-time clock's seconds.
  ctl->CreTime = static_cast<uint32_t>(std::time(nullptr));
  ResetMdsFeedback(&ctl->MdsFb);
  ctl->AttHdl.FMTID = NDS_ATT_HDL_FMTID;
  ctl->AttHdl.pCtl = ctl;
}

constexpr NDS_ATT_SLOTS kAttachmentSlots = {
    Nds_ErrText,    // 1 message builder
    Nds_Terminate,  // 2 ends the attachment
    Nds_Connect,    // 3 opens a connection
    Nds_Copy,       // 4 driver query into store statement
    Nds_Return,     // 5 store query into driver statement
    Nds_Transfer,   // 6 driver query into driver statement
};

}  // namespace

SPI_DIAG_DSC& DiagDescriptor() { return g_diag; }

}  // namespace nds

extern "C" uint32_t NDS_QueryVR(void) { return NDS_INTERFACE_VERSION; }

extern "C" int32_t NDS_Initialize(NDS_ATT_HDL** ppHdl, NDS_FEEDBACK* fb, uint32_t flags) {
  if (!nds::IsFeedback(fb)) return NDS_RET_IVL_EHR;
  nds::ClearFeedback(fb);
  if (ppHdl == nullptr) return nds::Fail(fb, NDS_RET_IVL_REF, "ppHdl");
  *ppHdl = nullptr;

  auto* ctl = static_cast<NDS_CTL_DSC*>(nds::AllocZeroed(sizeof(NDS_CTL_DSC)));
  if (ctl == nullptr) return nds::Fail(fb, NDS_RET_OS_MALLOC, "CTL_DSC");
  nds::FillControlBlock(ctl);

  const int32_t bound = MDS_Spi_Bind(&ctl->pSpiDsc, spi::DriverRequester(NdsDriverKind), nullptr,
                                     &ctl->MdsFb, 0);
  if (!nds::IsSuccess(bound)) {
    nds::SetIntText(fb, {ctl->MdsFb.MdsTxt, strnlen(ctl->MdsFb.MdsTxt, sizeof ctl->MdsFb.MdsTxt)});
    spi::ClearIdWord(&ctl->AttHdl.FMTID);
    spi::ClearIdWord(&ctl->FMTID);
    nds::Free(ctl);
    return nds::Report(fb, bound);
  }
  MDS_SPI_DSC* vector = ctl->pSpiDsc;
  vector->Slots.Spi_Diag_Setup(vector, &nds::DiagDescriptor(), &ctl->DiagOpts, &ctl->MdsFb);
  if ((ctl->DiagOpts & nds::kDiagBreakMask) != 0) {
    vector->Slots.Spi_Diag_Break(vector, 1, 0, &ctl->MdsFb, 0);
  }

  ctl->AttHdl.EdsProp = vector->pMdsVector != nullptr ? vector->pMdsVector->edsProp : 0;
  ctl->pSesFirst = nullptr;
  ctl->ppSesTail = &ctl->pSesFirst;
  ctl->AttHdl.Slots = nds::kAttachmentSlots;

  const int32_t rc = Eds_Init(ctl, fb, flags);
  fb->RCode = rc;
  if (!nds::IsSuccess(rc)) {
    Nds_Terminate(&ctl->AttHdl, fb, NDS_FLAGS_PRIVATE_TERM);
    return nds::Report(fb, rc);
  }
  *ppHdl = &ctl->AttHdl;
  return nds::Report(fb, rc);
}

extern "C" int32_t Nds_Terminate(NDS_ATT_HDL* hdl, NDS_FEEDBACK* fb, uint32_t flags) {
  if (!nds::IsFeedback(fb)) return NDS_RET_IVL_EHR;
  if (hdl == nullptr) return NDS_RET_IVL_REF;
  if (hdl->FMTID != NDS_ATT_HDL_FMTID) return NDS_RET_IVL_HDL;
  NDS_CTL_DSC* ctl = hdl->pCtl;
  if (ctl == nullptr) return NDS_RET_OK;

  NDS_FEEDBACK own = nds::PrivateFeedback();
  NDS_FEEDBACK* use = fb;
  if ((flags & NDS_FLAGS_PRIVATE_TERM) == NDS_FLAGS_PRIVATE_TERM) {
    use = &own;
  } else {
    nds::ClearFeedback(fb);
  }
  // Each disconnect unlinks and frees the first session, whatever the back
  // end answers, so the list empties; a session the disconnect refuses (a
  // damaged handle) stops the loop rather than spinning on it.
  while (ctl->pSesFirst != nullptr) {
    const int32_t rc = Nds_Disconnect(&ctl->pSesFirst->ConHdl, use, NDS_FLAGS_PRIVATE_DISC);
    if (rc == NDS_RET_IVL_HDL || rc == NDS_RET_SESNOTACTV) break;
  }
  Eds_Term(ctl, use, flags);
  if (ctl->pSpiDsc != nullptr) {
    ctl->pSpiDsc->Slots.Spi_Unbind(ctl->pSpiDsc, &ctl->MdsFb);
    ctl->pSpiDsc = nullptr;
  }
  spi::ClearIdWord(&hdl->FMTID);
  hdl->pCtl = nullptr;
  spi::ClearIdWord(&ctl->FMTID);
  nds::Free(ctl);
  use->RCode = NDS_RET_OK;
  return NDS_RET_OK;
}
