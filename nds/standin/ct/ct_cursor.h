// Cursors of a command: a batch of declare, option, open, close and
// deallocate calls, sent together and answered one by one.
#pragma once

#include <string_view>

#include "nds/standin/core/diagnostics.h"
#include "nds/standin/ct/ct_handles.h"

namespace nds::standin::ct {

// Starts a batch that declares cursor `name` over `text`, or over the
// prepared statement `dynamic_id` when `text` is empty.
void StartCursorBatch(CtCommand& command, std::string_view name, std::string_view text,
                      std::string_view dynamic_id);

// Runs the batch's next call with a result and answers it, as ct_results
// does: CS_SUCCEED with `type`, CS_END_RESULTS after the last, CS_FAIL
// for what the client refused.
CS_RETCODE RunCursorStep(CtCommand& command, CS_INT& type, DiagList& out);

}  // namespace nds::standin::ct
