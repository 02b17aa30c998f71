// Commit and roll back the connection's unit of work (slots 5 and 6). They
// resolve no token, so the session's entries of earlier operations stay
// and collect until the next descriptor operation clears them.
#include "nds/framework/connection_ops.h"
#include "nds/framework/descriptor_frame.h"
#include "nds/framework/eds_contract.h"

namespace {

using BackEndTxn = int32_t (*)(NDS_SES_DSC*, NDS_FEEDBACK*, uint32_t);

int32_t EndUnitOfWork(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, uint32_t flags, BackEndTxn backEnd) {
  int32_t rc;
  NDS_SES_DSC* ses = nds::EnterConnection(con, fb, &rc);
  if (ses == nullptr) return rc;
  rc = backEnd(ses, fb, flags);
  fb->CntEDiag = ses->Diag.Count;
  return nds::Report(fb, rc);
}

}  // namespace

extern "C" int32_t Nds_TxnCommit(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, uint32_t flags) {
  return EndUnitOfWork(con, fb, flags, Eds_TxnCommit);
}

extern "C" int32_t Nds_TxnAbort(NDS_CONN_HDL* con, NDS_FEEDBACK* fb, uint32_t flags) {
  return EndUnitOfWork(con, fb, flags, Eds_TxnAbort);
}
