#include "nds/sybase/send_drain.h"

#include <cstdio>

#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sybase/ct_imports.h"
#include "nds/sybase/sybase_blocks.h"

namespace nds::sybase {

Drained SendAndDrain(CS_COMMAND* command, ResultRule rule, bool alreadySent) {
  const CtImports& call = Imports();
  Drained out;
  if (!alreadySent && call.ct_send(command) != CS_SUCCEED) {
    call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
    return out;
  }
  out.sent = true;
  CS_INT type = 0;
  CS_RETCODE rc = CS_SUCCEED;
  while ((rc = call.ct_results(command, &type)) == CS_SUCCEED) {
    if (type == CS_CMD_FAIL) {
      out.rejected = true;
      continue;
    }
    switch (rule(type)) {
      case ResultAction::kPass:
        break;
      case ResultAction::kCancelCurrent:
        call.ct_cancel(nullptr, command, CS_CANCEL_CURRENT);
        break;
      case ResultAction::kCount: {
        CS_INT rows = -1;
        if (call.ct_res_info(command, CS_ROW_COUNT, &rows, sizeof rows, nullptr) == CS_SUCCEED) {
          out.rows = rows;
        }
        break;
      }
      case ResultAction::kStop:
        out.stoppedAt = type;
        return out;
      case ResultAction::kUnexpected:
        out.unexpected = true;
        break;
    }
  }
  out.ended = rc == CS_END_RESULTS;
  // Results cut short by a failure: nothing more is read on the command.
  if (!out.ended) call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
  return out;
}

ResultAction CancelRowsPassDone(CS_INT type) {
  if (type >= CS_ROW_RESULT && type <= CS_COMPUTE_RESULT) return ResultAction::kCancelCurrent;
  if (type == CS_CMD_SUCCEED || type == CS_CMD_DONE) return ResultAction::kPass;
  return ResultAction::kUnexpected;
}

ResultAction CountRowsCancelRest(CS_INT type) {
  if (type == CS_CMD_SUCCEED || type == CS_CMD_DONE) return ResultAction::kCount;
  return CancelRowsPassDone(type);
}

void MakeName(NDS_SES_DSC* ses, char letter, char* name) {
  EDL_CON_DSC* con = ConnectionOf(ses);
  ++con->nameCounter;
  snprintf(name, kNameRoom, "%c%6.6u", letter, con->nameCounter);
}

CS_COMMAND* AllocateCommand(NDS_SES_DSC* ses, void* descriptor, bool sticky, int* failedStep) {
  const CtImports& call = Imports();
  CS_COMMAND* command = nullptr;
  *failedStep = 0;
  if (call.ct_cmd_alloc(ConnectionOf(ses)->connection, &command) != CS_SUCCEED) return nullptr;
  CS_BOOL on = CS_TRUE;
  if (sticky &&
      call.ct_cmd_props(command, CS_SET, CS_STICKY_BINDS, &on, sizeof on, nullptr) != CS_SUCCEED) {
    *failedStep = 1;
  } else if (call.ct_cmd_props(command, CS_SET, CS_USERDATA, &descriptor, sizeof descriptor,
                               nullptr) != CS_SUCCEED) {
    *failedStep = 2;
  } else {
    return command;
  }
  // What a failed step allocated goes at once: no free follows a failed
  // prepare.
  call.ct_cmd_drop(command);
  return nullptr;
}

}  // namespace nds::sybase

extern "C" int32_t EdsSyb_Dealloc(NDS_SES_DSC* /*ses*/, void* /*descriptor*/, CS_COMMAND* command,
                                  const char* name, NDS_FEEDBACK* fb, uint32_t flags) {
  using namespace nds::sybase;
  const CtImports& call = Imports();
  int32_t rc = NDS_RET_OK;
  const char* item = nullptr;
  // A deallocation takes effect when it is sent; a cancel alone would
  // leave the cursor's or statement's name in use on the connection.
  // What is still pending goes first.
  call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
  if ((flags & 0x1) != 0) {
    const bool done =
        call.ct_cursor(command, CS_CURSOR_DEALLOC, nullptr, CS_UNUSED, nullptr, CS_UNUSED,
                       CS_UNUSED) == CS_SUCCEED &&
        SendAndDrain(command, CancelRowsPassDone).Clean();
    if (!done) {
      rc = NDS_RET_EDS_STMFREE;
      item = "DEALLOC_CURSOR";
    }
  }
  if ((flags & 0x2) != 0 && name != nullptr && name[0] != '\0') {
    const bool done = call.ct_dynamic(command, CS_DEALLOC, const_cast<CS_CHAR*>(name),
                                      CS_NULLTERM, nullptr, CS_UNUSED) == CS_SUCCEED &&
                      SendAndDrain(command, CancelRowsPassDone).Clean();
    if (!done && rc == NDS_RET_OK) {
      rc = NDS_RET_EDS_STMFREE;
      item = "DEALLOC_CMD";
    }
  }
  call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
  if (call.ct_cmd_drop(command) != CS_SUCCEED && rc == NDS_RET_OK) {
    rc = NDS_RET_EDS_STMFREE;
    item = "DROP";
  }
  return rc == NDS_RET_OK ? rc : nds::cli::Answer(fb, rc, item);
}
