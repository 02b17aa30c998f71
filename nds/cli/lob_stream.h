// Streaming LOB parameters while a statement executes: after SQLExecute
// (or SQLExecDirect) answered 99, every parameter bound with a LOB list
// handle as its value is read from that list in pieces and sent with
// SQLPutData, until SQLParamData answers anything but 99.
//
// A list read that fails, ends with any warning but end of data, or ends
// before the list's length was sent, cancels the statement (SQLCancel) and
// fails the execution: ending the LOB early would commit a truncated value.
#pragma once

#include <cstdint>

#include "nds/cli/cli_backend.h"
#include "nds/framework/nds_layouts.h"

namespace nds::cli {

struct LobStream {
  SQLHSTMT statement;
  uint32_t diagOptions;     // EdsCli_DiagCollect options that name `statement`
  bool positionedUpdate;    // Eds_QryUpdate: no rewind, failures itemed "CSR-UPDATE"
};

// 0 when SQLParamData stopped asking for data; its last answer is then in
// *lastAnswer (0 or 1: executed; anything else: the operation collects the
// statement's diagnostics under function id 48). Otherwise the code already
// answered into `fb` (302, 303, 1016), with the statement cancelled.
int32_t StreamLobParameters(NDS_SES_DSC* ses, void* dsc, const LobStream& stream,
                            NDS_FEEDBACK* fb, SQLRETURN* lastAnswer);

// The function id of SQLParamData, for the diagnostics of its failure.
constexpr int32_t kParamDataFunction = 48;

}  // namespace nds::cli
