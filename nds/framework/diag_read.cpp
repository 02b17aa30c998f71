// The diagnostics reader (slot 2) and the retain mark (slot 3). Both
// resolve a descriptor's token without clearing anything: reading or
// protecting entries must not lose them.
#include "nds/framework/connection_ops.h"
#include "nds/framework/descriptor_frame.h"
#include "nds/framework/token_pool.h"

namespace {

constexpr uint16_t kCursorFresh = 0;
constexpr uint16_t kCursorStarted = 19;
constexpr uint32_t kResolveForDiagnostics = NDS_TOK_CLASS_FROM_TOKEN | NDS_TOK_KEEP_DIAG;

}  // namespace

extern "C" int32_t Nds_GetDiag(NDS_CONN_HDL* con, NDS_DIAG_REF* ref, NDS_FEEDBACK* fb) {
  int32_t rc;
  NDS_SES_DSC* ses = nds::EnterConnection(con, fb, &rc);
  if (ses == nullptr) return rc;
  if (ref == nullptr) return nds::Fail(fb, NDS_RET_IVL_REF, "pDRef");
  if (ref->State != kCursorFresh && ref->State != kCursorStarted) {
    return nds::Fail(fb, NDS_RET_IVL_REF, "pDRef-NOT-INIT");
  }
  SES_TOK_ELE* ele = nullptr;
  if (ref->Token != 0) {
    rc = Nds_Tok_Resolve(ses, ref->Token, -1, &ele, fb, kResolveForDiagnostics);
    if (rc != NDS_RET_OK) return nds::Report(fb, rc);
  }
  SES_DIAG_DSC* candidate = nullptr;
  if (ref->State == kCursorFresh) {
    ref->pList = ele != nullptr ? &ele->Diag : &ses->Diag;
    ref->Handed = 0;
    ref->State = kCursorStarted;
    candidate = ref->pList->pFirst;
  } else if (ref->pList != nullptr && ref->pList->Count > 0 && ref->pCurrent != nullptr) {
    candidate = ref->pCurrent->pEntry->pNext;
  }
  if (candidate == nullptr) {
    ref->pCurrent = nullptr;
    fb->WCode = NDS_RET_WARN_NOTFND;
    return nds::Report(fb, NDS_RET_WARN);
  }
  ref->pCurrent = &candidate->Rec;
  candidate->Rec.Count = ref->pList->Count;
  ++ref->Handed;
  return nds::Report(fb, NDS_RET_OK);
}

namespace nds {

int32_t RetainDiagnostics(NDS_SES_DSC* ses, NDS_TOKEN tok, NDS_FEEDBACK* fb, uint32_t flags) {
  SES_TOK_ELE* ele = nullptr;
  const int32_t rc = Nds_Tok_Resolve(ses, tok, -1, &ele, fb, kResolveForDiagnostics);
  if (rc != NDS_RET_OK) return rc;
  if ((flags & NDS_DIAG_RETAIN) != 0 && ele->Diag.Count > 0) ele->State |= NDS_ELE_RETAINED;
  if ((flags & NDS_DIAG_RELEASE) != 0) ele->State &= static_cast<uint8_t>(~NDS_ELE_RETAINED);
  return NDS_RET_OK;
}

}  // namespace nds

// The slot always checks record, handle and token: the unchecked form
// belongs to the row movers, whose callers have checked them already, and
// no flag from outside reaches it.
extern "C" int32_t Nds_DiagRetain(NDS_CONN_HDL* con, NDS_TOKEN tok, NDS_FEEDBACK* fb,
                                  uint32_t flags) {
  int32_t rc;
  NDS_SES_DSC* ses = nds::EnterConnection(con, fb, &rc);
  if (ses == nullptr) return rc;
  if (tok == 0) return nds::Fail(fb, NDS_RET_IVL_REF, "Tok");
  return nds::Report(fb, nds::RetainDiagnostics(ses, tok, fb, flags));
}
