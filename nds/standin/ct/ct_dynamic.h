// Dynamic statements of a command: what ct_send does with the parameters
// set for a CS_EXECUTE.
#pragma once

#include "nds/standin/core/diagnostics.h"
#include "nds/standin/ct/ct_handles.h"

namespace nds::standin::ct {

// Finds the statement a CS_EXECUTE names (none: its results say so) and
// binds the parameters set on the command, reading the caller's values
// now; forgets them unless the command keeps sticky binds.
Outcome BindParameters(CtCommand& command, DiagList& out);
// The same into `target` (a cursor's statement); none binds nothing.
Outcome BindParametersTo(CtCommand& command, Statement* target, DiagList& out);

}  // namespace nds::standin::ct
