// Queries (slots 20 to 26), bound to a managed-store row table: prepared
// (optionally in update mode, flag 2), then open, fetch ..., close any
// number of times, and freed whether open or not.
//
// The framework keeps the open state (0x2000) and clears the back end's end
// of data (0x4000) with it. A failed open leaves the query closed and a
// failed close leaves it open. Fetch has no state test: the back end
// answers a fetch before the open or after the end.
#include "nds/framework/connection_ops.h"
#include "nds/framework/descriptor_frame.h"
#include "nds/framework/eds_contract.h"
#include "spi/row_table.h"

namespace {

constexpr uint32_t kQueryCallerBits = 0x1 | NDS_QRY_UPDATE | NDS_DSC_STATISTICS;

int32_t Enter(nds::DescriptorOperation& op, NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
              nds::ZeroToken zero) {
  return op.Enter(con, tok, fb, nds::kQueryClass, zero);
}

// Update and delete of the current row: only on a prepared query that is
// open in update mode.
int32_t PositionedWrite(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
                        int32_t (*backEnd)(SES_QRY_DSC*, NDS_FEEDBACK*, uint32_t)) {
  nds::DescriptorOperation op;
  if (const int32_t rc = Enter(op, con, tok, fb, nds::ZeroToken::kResolved); rc != NDS_RET_OK) {
    return rc;
  }
  const uint32_t flags = op.head().Flags;
  int32_t rc = NDS_RET_QRYNOTOPEN;
  if ((flags & NDS_DSC_PREPARED) == 0) {
    rc = NDS_RET_QRYNOTPREP;
  } else if ((flags & (NDS_QRY_OPEN | NDS_QRY_UPDATE)) == (NDS_QRY_OPEN | NDS_QRY_UPDATE)) {
    rc = backEnd(op.As<SES_QRY_DSC>(), fb, 0);
  }
  fb->CntEDiag = op.element()->Diag.Count;
  return op.Finish(rc);
}

}  // namespace

extern "C" int32_t Nds_QryPrepare(NDS_CONN_HDL* con, MDS_RRS_TBL* rtbl, NDS_TOKEN* tok,
                                  NDS_FEEDBACK* fb, uint32_t flags) {
  int32_t rc;
  NDS_SES_DSC* ses = nds::EnterConnection(con, fb, &rc);
  if (ses == nullptr) return rc;
  if (!nds::IsRowTable(rtbl)) return nds::Fail(fb, NDS_RET_IVL_REF, "pRTbl");
  NDS_DSC_HEAD* head = nullptr;
  rc = nds::MakeDescriptor(ses, nds::kQueryClass, sizeof(SES_QRY_DSC), flags & kQueryCallerBits,
                           fb, &head);
  if (rc != NDS_RET_OK) return nds::Report(fb, rc);
  auto* qry = reinterpret_cast<SES_QRY_DSC*>(head);
  nds::AskRowTableKind(ses, rtbl, &qry->RtblKind);
  *tok = head->Token;
  qry->pRTbl = rtbl;

  nds::DescriptorOperation op;
  op.Adopt(ses, head, fb);
  if (rtbl->cntLobCol > 0) head->Flags |= NDS_QRY_HAS_LOBS;
  rc = Eds_QryPrepare(qry, fb, flags);
  if (nds::IsSuccess(rc)) head->Flags |= NDS_DSC_PREPARED;
  fb->CntEDiag = op.element()->Diag.Count;
  return op.Finish(rc);
}

extern "C" int32_t Nds_QryOpen(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
                               uint32_t flags) {
  nds::DescriptorOperation op;
  if (const int32_t rc = Enter(op, con, tok, fb, nds::ZeroToken::kRefused); rc != NDS_RET_OK) {
    return rc;
  }
  NDS_DSC_HEAD& head = op.head();
  int32_t rc;
  if ((head.Flags & NDS_DSC_PREPARED) == 0) {
    rc = NDS_RET_QRYNOTPREP;
  } else if ((head.Flags & NDS_QRY_OPEN) != 0) {
    rc = NDS_RET_QRYISOPEN;
  } else {
    rc = Eds_QryOpen(op.As<SES_QRY_DSC>(), fb, flags);
    if (nds::IsSuccess(rc)) {
      head.RowCount = 0;
      head.Flags |= NDS_QRY_OPEN;
    }
  }
  fb->CntEDiag = op.element()->Diag.Count;
  return op.Finish(rc);
}

extern "C" int32_t Nds_QryClose(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb) {
  nds::DescriptorOperation op;
  if (const int32_t rc = Enter(op, con, tok, fb, nds::ZeroToken::kRefused); rc != NDS_RET_OK) {
    return rc;
  }
  NDS_DSC_HEAD& head = op.head();
  int32_t rc = NDS_RET_OK;
  if ((head.Flags & NDS_QRY_OPEN) != 0) rc = Eds_QryClose(op.As<SES_QRY_DSC>(), fb, 0);
  if (nds::IsSuccess(rc)) head.Flags &= ~(NDS_QRY_OPEN | NDS_QRY_EOD);
  fb->CntEDiag = op.element()->Diag.Count;
  return op.Finish(rc);
}

extern "C" int32_t Nds_QryFetch(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb) {
  nds::DescriptorOperation op;
  if (const int32_t rc = Enter(op, con, tok, fb, nds::ZeroToken::kResolved); rc != NDS_RET_OK) {
    return rc;
  }
  const int32_t rc = Eds_QryFetch(op.As<SES_QRY_DSC>(), fb, 0);
  fb->QryField1 = op.head().RowCount;
  return op.Finish(rc);
}

extern "C" int32_t Nds_QryUpdate(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb) {
  return PositionedWrite(con, tok, fb, Eds_QryUpdate);
}

extern "C" int32_t Nds_QryDelete(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb) {
  return PositionedWrite(con, tok, fb, Eds_QryDelete);
}

extern "C" int32_t Nds_QryFree(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
                               uint32_t flags) {
  return nds::FreeDescriptor(
      con, tok, fb, flags, nds::kQueryClass,
      [](NDS_DSC_HEAD* head, NDS_FEEDBACK* f) {
        return Eds_QryFree(reinterpret_cast<SES_QRY_DSC*>(head), f, 0);
      },
      false);
}
