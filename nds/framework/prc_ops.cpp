// Procedure calls (slots 16 to 18). Every back end of this system answers
// 9999 to prepare and call; the descriptor then stays for Nds_PrcFree, and
// one whose back-end free answers 9999 too stays until the disconnect
// frees it with its pools.
#include <cstring>

#include "nds/framework/connection_ops.h"
#include "nds/framework/descriptor_frame.h"
#include "nds/framework/eds_contract.h"
#include "spi/row_table.h"

namespace {

// The caller's bits a procedure keeps: its three options and statistics.
constexpr uint32_t kProcedureCallerBits = 0x04000000 | 0x08000000 | 0x10000000 | NDS_DSC_STATISTICS;

}  // namespace

extern "C" int32_t Nds_PrcPrepare(NDS_CONN_HDL* con, int32_t len, const char* text,
                                  MDS_RRS_PARM* parm, NDS_TOKEN* tok, NDS_FEEDBACK* fb,
                                  uint32_t flags) {
  int32_t rc;
  NDS_SES_DSC* ses = nds::EnterConnection(con, fb, &rc);
  if (ses == nullptr) return rc;
  if (!nds::TextGiven(text, len)) return nds::Fail(fb, NDS_RET_IVL_REF, "pText");
  if (parm != nullptr && *reinterpret_cast<const FMTID*>(parm) != MDS_RRS_PARM_FMTID) {
    return nds::Fail(fb, NDS_RET_IVL_REF, "pRTbl");
  }
  NDS_DSC_HEAD* head = nullptr;
  const std::size_t size = sizeof(SES_PRC_DSC) + static_cast<std::size_t>(len) + 1;
  rc = nds::MakeDescriptor(ses, nds::kProcedureClass, size, flags & kProcedureCallerBits, fb,
                           &head);
  if (rc != NDS_RET_OK) return nds::Report(fb, rc);
  auto* prc = reinterpret_cast<SES_PRC_DSC*>(head);
  prc->pText = reinterpret_cast<char*>(prc + 1);
  std::memcpy(prc->pText, text, static_cast<std::size_t>(len));
  prc->pText[len] = '\0';
  prc->TextLen = len;
  prc->pParm = parm;
  *tok = head->Token;

  nds::DescriptorOperation op;
  op.Adopt(ses, head, fb);
  rc = Eds_PrcPrepare(prc, fb, flags);
  if (nds::IsSuccess(rc)) head->Flags |= NDS_DSC_PREPARED;
  fb->CntEDiag = op.element()->Diag.Count;
  return op.Finish(rc);
}

extern "C" int32_t Nds_PrcCall(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb) {
  nds::DescriptorOperation op;
  if (const int32_t rc = op.Enter(con, tok, fb, nds::kProcedureClass, nds::ZeroToken::kRefused);
      rc != NDS_RET_OK) {
    return rc;
  }
  const int32_t rc = Eds_PrcCall(op.As<SES_PRC_DSC>(), fb, 0);
  fb->CntEDiag = op.element()->Diag.Count;
  return op.Finish(rc);
}

extern "C" int32_t Nds_PrcFree(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
                               uint32_t flags) {
  return nds::FreeDescriptor(
      con, tok, fb, flags, nds::kProcedureClass,
      [](NDS_DSC_HEAD* head, NDS_FEEDBACK* f) {
        return Eds_PrcFree(reinterpret_cast<SES_PRC_DSC*>(head), f, 0);
      },
      true);
}
