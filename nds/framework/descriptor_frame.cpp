#include "nds/framework/descriptor_frame.h"

#include "nds/framework/nds_alloc.h"
#include "nds/framework/token_pool.h"
#include "spi/row_table.h"
#include "spi/tick.h"

namespace nds {

NDS_SES_DSC* EnterConnection(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, int32_t* rc) {
  if (!IsFeedback(fb)) {
    *rc = NDS_RET_IVL_EHR;
    return nullptr;
  }
  ClearFeedback(fb);
  if (con == nullptr || con->FMTID != NDS_CONN_HDL_FMTID || con->pSes == nullptr) {
    *rc = Fail(fb, NDS_RET_IVL_HDL, "NDS_CONN_HDL");
    return nullptr;
  }
  *rc = NDS_RET_OK;
  return con->pSes;
}

int32_t DescriptorOperation::Enter(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
                                   const DescriptorClass& cls, ZeroToken zero) {
  int32_t rc;
  NDS_SES_DSC* ses = EnterConnection(con, fb, &rc);
  if (ses == nullptr) return rc;
  if (tok == 0 && zero == ZeroToken::kRefused) return Fail(fb, NDS_RET_IVL_REF, "Tok");
  SES_TOK_ELE* ele = nullptr;
  // Resolved without clearing: the clearing waits for the busy test, so
  // that it can never empty the list of an operation still running.
  rc = Nds_Tok_Resolve(ses, tok, cls.cls, &ele, fb, NDS_TOK_KEEP_DIAG);
  if (rc != NDS_RET_OK) return Report(fb, rc);
  auto* head = static_cast<NDS_DSC_HEAD*>(ele->pDsc);
  uint32_t idle = 0;
  const uint32_t start = spi::TickMs();
  const bool taken = BusyMarkOf(*head).compare_exchange_strong(
      idle, start, std::memory_order_acquire, std::memory_order_relaxed);
  ClearResolvedDiagnostics(ses, ele, !taken);
  if (!taken) return Report(fb, cls.busyCode);
  ses_ = ses;
  head_ = head;
  fb_ = fb;
  mark_ = start;
  ++head->CallCount;
  return NDS_RET_OK;
}

void DescriptorOperation::Adopt(NDS_SES_DSC* ses, NDS_DSC_HEAD* head, NDS_FEEDBACK* fb) {
  ses_ = ses;
  head_ = head;
  fb_ = fb;
  mark_ = spi::TickMs();
  BusyMarkOf(*head).store(mark_, std::memory_order_relaxed);
  ++head->CallCount;
}

void DescriptorOperation::EndBusy() {
  if (mark_ == 0) return;
  head_->BusyTicks += spi::TickMs() - mark_;  // unsigned: right across the wrap
  BusyMarkOf(*head_).store(0, std::memory_order_release);
  mark_ = 0;
}

int32_t MakeDescriptor(NDS_SES_DSC* ses, const DescriptorClass& cls, std::size_t size,
                       uint32_t flags, NDS_FEEDBACK* fb, NDS_DSC_HEAD** out) {
  *out = nullptr;
  NDS_TOKEN tok = 0;
  SES_TOK_ELE* ele = nullptr;
  if (const int32_t rc = Nds_Tok_Acquire(ses, &tok, cls.cls, &ele, fb, 0); rc != NDS_RET_OK) {
    return rc;
  }
  auto* head = static_cast<NDS_DSC_HEAD*>(AllocZeroed(size));
  if (head == nullptr) {
    // The token goes back at once: a failed allocation leaves the pool as
    // it was instead of holding an element until the session ends. The
    // release resolves the token first, which wants a bound descriptor: an
    // idle stand-in header serves.
    NDS_DSC_HEAD standIn{};
    ele->pDsc = &standIn;
    Nds_Tok_Release(ses, tok, ele, cls.cls, fb, 0);
    SetItem(fb, cls.allocItem);
    return NDS_RET_OS_MALLOC;
  }
  head->CreClock = spi::TickMs();
  head->FMTID = cls.fmtid;
  head->pSes = ses;
  head->Flags = flags;
  head->Token = tok;
  head->pEle = ele;
  head->BlockSize = static_cast<int32_t>(size);
  ele->pDsc = head;
  *out = head;
  return NDS_RET_OK;
}

int32_t FreeDescriptor(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t flags,
                       const DescriptorClass& cls, BackEndFree backEndFree, bool always) {
  DescriptorOperation op;
  if (const int32_t rc = op.Enter(con, tok, fb, cls, ZeroToken::kRefused); rc != NDS_RET_OK) {
    return rc;
  }
  NDS_DSC_HEAD& head = op.head();
  head.Flags |= flags & NDS_DSC_STATISTICS;
  int32_t rc = NDS_RET_OK;
  if (always || (head.Flags & NDS_DSC_PREPARED) != 0) rc = backEndFree(&head, fb);
  if (!IsSuccess(rc)) {
    fb->CntEDiag = op.element()->Diag.Count;
    return op.Finish(rc);
  }
  op.EndBusy();  // the free's own ticks count in the statistics
  head.LifeTicks = spi::TickMs() - head.CreClock;
  if (const int32_t released = Nds_Tok_Release(op.session(), tok, op.element(), cls.cls, fb, 0);
      released != NDS_RET_OK) {
    return Report(fb, released);  // the element still names the block: it stays
  }
  if ((head.Flags & NDS_DSC_STATISTICS) != 0) {
    fb->ObjDur = head.LifeTicks;
    fb->OprCnt = head.CallCount;
    fb->OprDur = head.BusyTicks;
  }
  spi::ClearIdWord(&head.FMTID);
  Free(&head);
  return Report(fb, rc);
}

bool IsRowTable(const MDS_RRS_TBL* rtbl) {
  return rtbl != nullptr &&
         (rtbl->FMTID == MDS_RRS_TBL_GEN_FMTID || rtbl->FMTID == MDS_RRS_TBL_TIED_FMTID);
}

void AskRowTableKind(NDS_SES_DSC* ses, MDS_RRS_TBL* rtbl, int16_t* kind) {
  MDS_SPI_DSC* vector = ses->pAttHdl->pCtl->pSpiDsc;
  vector->Slots.Spi_RrsTbl_Kind(vector, rtbl, kind);
}

}  // namespace nds
