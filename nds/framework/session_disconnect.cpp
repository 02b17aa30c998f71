#include <string.h>

#include "nds/framework/diag_list.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/framework/token_pool.h"

extern "C" int32_t Nds_Disconnect(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, uint32_t flags) {
  if (!nds::IsFeedback(fb)) return NDS_RET_IVL_EHR;
  if (con == nullptr || con->FMTID != NDS_CONN_HDL_FMTID || con->pSes == nullptr) {
    return nds::Fail(fb, NDS_RET_IVL_HDL, "NDS_CONN_HDL");
  }
  NDS_SES_DSC* ses = con->pSes;
  NDS_CTL_DSC* ctl = ses->pAttHdl->pCtl;
  if (!nds::SessionListed(ctl, ses)) return nds::Report(fb, NDS_RET_SESNOTACTV);

  NDS_FEEDBACK own = nds::PrivateFeedback();
  NDS_FEEDBACK* use = fb;
  if ((flags & NDS_FLAGS_PRIVATE_TERM) == NDS_FLAGS_PRIVATE_TERM ||
      (flags & NDS_FLAGS_PRIVATE_DISC) == NDS_FLAGS_PRIVATE_DISC) {
    use = &own;
  } else {
    nds::ClearFeedback(fb);
  }

  Nds_DiagFree(ses, nullptr);
  for (int32_t cls = 1; cls <= NDS_TOK_CLASSES; ++cls) Nds_Tok_PoolFree(ses, cls, use, 0);
  // The frees each answered into the record; their answers are not the
  // disconnect's, whose result comes from the back end alone.
  nds::ClearFeedback(use);

  int32_t rc = NDS_RET_OK;
  if ((ses->Flags & NDS_SES_CONNECTED) != 0) rc = Eds_Disconnect(ses, use, flags);
  // Entries the back end added while disconnecting go with the session.
  Nds_DiagFree(ses, nullptr);

  MDS_SPI_DSC* vector = ctl->pSpiDsc;
  if (con->pConverter != nullptr) {
    vector->Slots.Spi_Icu_CloseConverter(vector, con->pConverter, &ctl->MdsFb, 0);
  }
  con->pCharset = nullptr;
  con->pConverter = nullptr;

  nds::RemoveSession(ctl, ses);
  spi::ClearIdWord(&con->FMTID);
  con->pSes = nullptr;
  // The connect string, user and password copies lie behind the block;
  // nothing of them outlives the session.
  explicit_bzero(ses, nds::SessionSize(static_cast<std::size_t>(ses->LCStr),
                                       static_cast<std::size_t>(ses->LChrS),
                                       static_cast<std::size_t>(ses->LCUid),
                                       static_cast<std::size_t>(ses->LCPwd)));
  nds::Free(ses);
  return nds::Report(use, rc);
}
