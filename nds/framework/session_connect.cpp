#include <cstring>

#include "nds/framework/connection_ops.h"
#include "nds/framework/descriptor_frame.h"
#include "nds/framework/diag_list.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_feedback.h"
#include "nds/framework/session_ops.h"
#include "nds/framework/token_pool.h"
#include "spi/block_ids.h"
#include "spi/tick.h"

namespace nds {
namespace {

// Copies `length` bytes behind the session and a NUL; returns the copy.
char* CopyText(char*& cursor, const char* text, int32_t length) {
  char* copy = cursor;
  std::memcpy(copy, text, static_cast<std::size_t>(length));
  copy[length] = '\0';
  cursor += length + 1;
  return copy;
}

constexpr NDS_CONN_SLOTS kConnectionSlots = {
    Nds_Disconnect,  // 1
    Nds_GetDiag,     // 2
    Nds_DiagRetain,  // 3
    nullptr,         // 4 empty
    Nds_TxnCommit,   // 5
    Nds_TxnAbort,    // 6
    nullptr,         // 7 empty
    Nds_CmdExecute,  // 8
    Nds_CmdFree,     // 9
    nullptr,         // 10 empty
    nullptr,         // 11 empty
    Nds_StmPrepare,  // 12
    Nds_StmExecute,  // 13
    Nds_StmFree,     // 14
    nullptr,         // 15 empty
    Nds_PrcPrepare,  // 16
    Nds_PrcCall,     // 17
    Nds_PrcFree,     // 18
    nullptr,         // 19 empty
    Nds_QryPrepare,  // 20
    Nds_QryOpen,     // 21
    Nds_QryClose,    // 22
    Nds_QryFetch,    // 23
    Nds_QryUpdate,   // 24
    Nds_QryDelete,   // 25
    Nds_QryFree,     // 26
};

}  // namespace
}  // namespace nds

extern "C" int32_t Nds_Connect(NDS_ATT_HDL* hdl, int32_t cstrLen, const char* cstr,
                               int32_t chrsLen, const char* chrs, int32_t uidLen, const char* uid,
                               int32_t pwdLen, const char* pwd, NDS_CONN_HDL** ppCon,
                               NDS_FEEDBACK* fb, uint32_t flags) {
  if (!nds::IsFeedback(fb)) return NDS_RET_IVL_EHR;
  nds::ClearFeedback(fb);
  if (hdl == nullptr || hdl->FMTID != NDS_ATT_HDL_FMTID || hdl->pCtl == nullptr) {
    return nds::Fail(fb, NDS_RET_IVL_HDL, "NDS_ATT_HDL");
  }
  if (ppCon == nullptr) return nds::Fail(fb, NDS_RET_IVL_REF, "ppCon");
  *ppCon = nullptr;
  const bool noUser = (flags & NDS_SES_NOUSER) != 0;
  if (!nds::TextGiven(cstr, cstrLen)) return nds::Fail(fb, NDS_RET_IVL_REF, "pCStr");
  if (!nds::TextGiven(chrs, chrsLen)) return nds::Fail(fb, NDS_RET_IVL_REF, "pChrS");
  if (!noUser) {
    if (!nds::TextGiven(uid, uidLen)) return nds::Fail(fb, NDS_RET_IVL_REF, "pCUid");
    if (!nds::TextGiven(pwd, pwdLen)) return nds::Fail(fb, NDS_RET_IVL_REF, "pCPwd");
  } else {
    uidLen = 0;
    pwdLen = 0;
  }

  NDS_CTL_DSC* ctl = hdl->pCtl;
  if (ctl->SesCount >= NDS_MAX_SESSIONS) return nds::Report(fb, NDS_RET_SESMAXSES);
  ctl->ConClock = spi::TickMs();
  const uint32_t sequence = ++ctl->ConSeq;

  const std::size_t size = nds::SessionSize(static_cast<std::size_t>(cstrLen),
                                            static_cast<std::size_t>(chrsLen),
                                            static_cast<std::size_t>(uidLen),
                                            static_cast<std::size_t>(pwdLen));
  auto* ses = static_cast<NDS_SES_DSC*>(nds::AllocZeroed(size));
  if (ses == nullptr) {
    ctl->ConClock = 0;
    return nds::Fail(fb, NDS_RET_OS_MALLOC, "SES_DSC");
  }

  ses->FMTID = NDS_SES_DSC_FMTID;
  ses->ConHdl.FMTID = NDS_CONN_HDL_FMTID;
  ses->ConHdl.pSes = ses;
  ses->pAttHdl = hdl;
  nds::InitDiagList(ses->Diag);
  ses->SeqNo = static_cast<uint16_t>(sequence);
  char* cursor = reinterpret_cast<char*>(ses + 1);
  ses->pCStr = nds::CopyText(cursor, cstr, cstrLen);
  ses->LCStr = cstrLen;
  ses->pChrS = nds::CopyText(cursor, chrs, chrsLen);
  ses->LChrS = chrsLen;
  if (noUser) {
    ses->Flags |= NDS_SES_NOUSER;
  } else {
    ses->pCUid = nds::CopyText(cursor, uid, uidLen);
    ses->LCUid = uidLen;
    ses->pCPwd = nds::CopyText(cursor, pwd, pwdLen);
    ses->LCPwd = pwdLen;
  }
  if ((flags & NDS_SES_PLAINTEXT) != 0) ses->Flags |= NDS_SES_PLAINTEXT;
  for (int32_t cls = 1; cls <= NDS_TOK_CLASSES; ++cls) {
    SES_TOK_CLASS& pool = ses->TokPools[cls - 1];
    Nds_Tok_PoolInit(ses, cls, &pool.Pool, &pool.FirstRgn, &pool.FirstSeg);
  }
  ses->ConHdl.Slots = nds::kConnectionSlots;

  // From here on the session is listed and the caller holds its handle,
  // whatever fails next: the caller disconnects it.
  nds::AppendSession(ctl, ses);
  ses->ConClock = ctl->ConClock;
  ctl->LastConClock = ctl->ConClock;
  ctl->ConClock = 0;
  *ppCon = &ses->ConHdl;

  MDS_SPI_DSC* vector = ctl->pSpiDsc;
  NDS_CONN_HDL& con = ses->ConHdl;
  con.pStdCharset[0] = vector->pCsOspd;
  con.pStdCharset[1] = vector->pCsUtf8;
  con.pStdCharset[2] = vector->pCsUtf16BE;
  con.pStdCharset[3] = vector->pCsUtf16LE;
  int32_t rc = vector->Slots.Spi_Icu_OpenCharset(vector, ses->pChrS, &con.pCharset, &ctl->MdsFb, 0);
  if (nds::IsSuccess(rc)) {
    rc = vector->Slots.Spi_Icu_OpenConverter(vector, con.pCharset, &con.pConverter, &ctl->MdsFb,
                                             0);
  }
  if (!nds::IsSuccess(rc)) {
    nds::StoreServicesFailure(fb, ctl->MdsFb);
    return nds::Report(fb, NDS_RET_SPI);
  }

  ses->Icpc.FMTID = MDS_SPI_ICPC_FMTID;
  rc = Eds_Connect(ses, fb, flags);
  fb->CntEDiag = ses->Diag.Count;
  return nds::Report(fb, rc);
}

namespace nds {

bool IsOwnConnection(const NDS_CONN_HDL* con) {
  return con != nullptr && con->FMTID == NDS_CONN_HDL_FMTID && con->pSes != nullptr &&
         std::memcmp(&con->Slots, &kConnectionSlots, sizeof kConnectionSlots) == 0;
}

}  // namespace nds
