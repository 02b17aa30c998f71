// Eds_CmdExecute and Eds_CmdFree: an immediate statement, run once, and
// the release of the back end's part of its descriptor (no client call:
// an immediate statement leaves nothing behind in the client).
#include <cstring>

#include "nds/framework/nds_alloc.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/morvane/local_text.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/mrvc_imports.h"

using namespace nds::morvane;

extern "C" int32_t Eds_CmdExecute(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t) {
  NDS_SES_DSC* ses = stm->Head.pSes;
  CommandOf(stm)->FMTID = kStmId;
  OperationFrame frame(ses, fb);
  if (!frame.entered()) return frame.Finish(frame.code());
  LocalText text;
  if (const int32_t code = text.Take(ses, stm->pText, stm->TextLen, fb); code != NDS_RET_OK) {
    return frame.Finish(code);
  }
  const MrvcImports& call = Imports();
  call.ExecuteImmediate(text.text());
  const int32_t sqlcode = Sqlcode();
  if (sqlcode < 0) {
    Answer(fb, NDS_RET_EDS_STMEXEC);
    // The text goes to the diagnostics only as it was sent in another
    // character set; the caller has the UTF-8 text itself.
    uint32_t collect = kCollectToDescriptor;
    if (text.converted()) {
      stm->pDiagText = text.local();
      stm->DiagTextLen = text.size();
      collect |= kCollectWithText;
    }
    EdsZqf_DiagCollect(ses, &stm->Head, kOpExecuteImmediate, fb, collect);
    stm->pDiagText = nullptr;
    stm->DiagTextLen = 0;
    return frame.Finish(NDS_RET_EDS_STMEXEC);
  }
  if (sqlcode == MRVC_SQLCODE_NOT_FOUND) {
    fb->WCode = NDS_RET_WARN_EOD;
  } else {
    const int32_t rows = call.SqlcaAddr()->sqlerrd[2];
    stm->Head.RowCount = rows;
    fb->ICode = rows;
  }
  return frame.Finish(frame.code());
}

extern "C" int32_t Eds_CmdFree(SES_STM_DSC* stm, NDS_FEEDBACK* fb, uint32_t) {
  CommandOf(stm)->FMTID = 0;
  return Answer(fb, NDS_RET_OK);
}
