// Prepared statements (slots 12 to 14), bound to a managed-store row
// table: prepared once, executed any number of times, freed.
//
// An update-then-insert target has an alternate execution (0x2000): it runs
// only when the primary answered exactly 1 with WCode 1 (no row affected),
// and its answer replaces the primary's. A prepared external target other
// than a plain insert adds each execution's rows to PsmRowSum (0x1000).
#include "nds/framework/connection_ops.h"
#include "nds/framework/descriptor_frame.h"
#include "nds/framework/eds_contract.h"
#include "spi/row_table.h"

extern "C" int32_t Nds_StmPrepare(NDS_CONN_HDL* con, MDS_RRS_TBL* rtbl, NDS_TOKEN* tok,
                                  NDS_FEEDBACK* fb, uint32_t flags) {
  int32_t rc;
  NDS_SES_DSC* ses = nds::EnterConnection(con, fb, &rc);
  if (ses == nullptr) return rc;
  if (!nds::IsRowTable(rtbl)) return nds::Fail(fb, NDS_RET_IVL_REF, "pRTbl");
  NDS_DSC_HEAD* head = nullptr;
  rc = nds::MakeDescriptor(ses, nds::kStatementClass, sizeof(SES_PSM_DSC),
                           flags & NDS_DSC_STATISTICS, fb, &head);
  if (rc != NDS_RET_OK) return nds::Report(fb, rc);
  auto* psm = reinterpret_cast<SES_PSM_DSC*>(head);
  psm->pRTbl = rtbl;
  nds::AskRowTableKind(ses, rtbl, &psm->RtblKind);
  *tok = head->Token;

  nds::DescriptorOperation op;
  op.Adopt(ses, head, fb);
  if (rtbl->cntLobCol > 0) head->Flags |= NDS_PSM_HAS_LOBS;
  if ((rtbl->prepState & MDS_RRS_STATE_UPDATE_INSERT) != 0) head->Flags |= NDS_PSM_HAS_ALT;
  rc = Eds_StmPrepare(psm, fb, flags);
  if (nds::IsSuccess(rc)) {
    head->Flags |= NDS_DSC_PREPARED;
    if ((rtbl->prepState & MDS_RRS_STATE_EXT_TARGET) != 0 &&
        rtbl->tarOper != MDS_RRS_OPER_INSERT) {
      head->Flags |= NDS_PSM_ROWSUM;
    }
    fb->PsmField1 = 0;
    fb->PsmField2 = 0;
    fb->PsmRowSum = 0;
  }
  fb->CntEDiag = op.element()->Diag.Count;
  return op.Finish(rc);
}

extern "C" int32_t Nds_StmExecute(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb) {
  nds::DescriptorOperation op;
  if (const int32_t rc = op.Enter(con, tok, fb, nds::kStatementClass, nds::ZeroToken::kResolved);
      rc != NDS_RET_OK) {
    return rc;
  }
  auto* psm = op.As<SES_PSM_DSC>();
  const uint32_t flags = psm->Head.Flags;
  int32_t rc = Eds_StmExecute(psm, fb, 0);
  fb->PsmField1 = psm->Head.RowCount;
  if ((flags & NDS_PSM_ROWSUM) != 0) fb->PsmRowSum += psm->Head.RowCount;
  if ((flags & NDS_PSM_HAS_ALT) != 0 && rc == NDS_RET_WARN && fb->WCode == NDS_RET_WARN_NOTFND) {
    rc = Eds_StmExecuteAlt(psm, fb, 0);
    fb->PsmField2 = psm->AltRowCount;
  }
  return op.Finish(rc);
}

extern "C" int32_t Nds_StmFree(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
                               uint32_t flags) {
  return nds::FreeDescriptor(
      con, tok, fb, flags, nds::kStatementClass,
      [](NDS_DSC_HEAD* head, NDS_FEEDBACK* f) {
        return Eds_StmFree(reinterpret_cast<SES_PSM_DSC*>(head), f, 0);
      },
      false);
}
