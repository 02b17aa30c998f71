#include "nds/sybase/language_command.h"

#include "nds/sybase/ct_imports.h"

namespace nds::sybase {

LanguageOutcome RunLanguageCommand(CS_COMMAND* command, const char* text) {
  const CtImports& call = Imports();
  if (call.ct_command(command, CS_LANG_CMD, const_cast<CS_CHAR*>(text), CS_NULLTERM,
                      CS_UNUSED) != CS_SUCCEED) {
    return LanguageOutcome::kNotInitiated;
  }
  if (call.ct_send(command) != CS_SUCCEED) {
    call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
    return LanguageOutcome::kRejected;
  }
  bool rejected = false;
  CS_INT type = 0;
  CS_RETCODE rc = CS_SUCCEED;
  while ((rc = call.ct_results(command, &type)) == CS_SUCCEED) {
    switch (type) {
      case CS_STATUS_RESULT:
        call.ct_cancel(nullptr, command, CS_CANCEL_CURRENT);
        break;
      case CS_CMD_SUCCEED:
      case CS_CMD_DONE:
        break;
      default:
        rejected = true;
        break;
    }
  }
  if (rc != CS_END_RESULTS) {
    // The results stopped short: nothing more is read on the command.
    call.ct_cancel(nullptr, command, CS_CANCEL_ALL);
    rejected = true;
  }
  return rejected ? LanguageOutcome::kRejected : LanguageOutcome::kDone;
}

}  // namespace nds::sybase
