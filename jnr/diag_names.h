// JNR_CLASS_NAMES and JNR_OPER_NAMES: the names the "JNR Diagnostic"
// report prints for a native's resource kind (jnrId 1 to 6) and driver
// operation (ndsOper 1 to 69).
#pragma once

#include <cstdint>

namespace jnr {

// Resource kinds (jnrId) and the operation numbers (ndsOper) the natives pass.
enum JnrId : int32_t {
  kJnrAttachment = 1, kJnrConnection, kJnrCommand, kJnrProcedure, kJnrQuery, kJnrStatement,
};

enum NdsOper : int32_t {
  kOperBind = 1, kOperUnBind, kOperNdsCopy, kOperNdsReturn, kOperNdsTransfer,
  kOperConnect = 10, kOperDisconnect, kOperConGetDiag, kOperTxnCommit, kOperTxnAbort,
  kOperChrVerify,
  kOperCmdExecute = 31, kOperCmdFree, kOperCmdGetDiag,
  kOperPrcPrepare = 40, kOperPrcExecute, kOperPrcFree, kOperPrcGetDiag,
  kOperStmPrepare = 50, kOperStmExecute, kOperStmFree, kOperStmGetDiag,
  kOperQryPrepare = 60, kOperQryFree, kOperQryOpen, kOperQryClose, kOperQryFetch,
  kOperQryUpdate, kOperQryDelete, kOperQryGetDiag,
};

inline constexpr int32_t kOperCount = 69;

// The name of jnrId 1 to 6, or null outside.
const char* JnrClassName(int32_t jnrId);
// The name of ndsOper 1 to 69, or null outside.
const char* JnrOperName(int32_t ndsOper);

}  // namespace jnr
