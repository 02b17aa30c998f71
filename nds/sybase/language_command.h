// Runs a language command of the back end's own (COMMIT, ROLLBACK, "use")
// on the session command: initiated, sent and drained. Status results are
// cancelled, CS_CMD_SUCCEED and CS_CMD_DONE pass; a failing send cancels
// everything.
#pragma once

#include "nds/standin/ct/cts.h"

namespace nds::sybase {

enum class LanguageOutcome {
  kDone,          // every result passed
  kNotInitiated,  // ct_command refused the text
  kRejected,      // the send failed, or a result said the server refused it
};

LanguageOutcome RunLanguageCommand(CS_COMMAND* command, const char* text);

}  // namespace nds::sybase
