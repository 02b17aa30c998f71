// Where MDSRTbl.adapt builds the parameter rows that a successful prepare
// asked for: the source and target MDSRParm objects over the store's new
// parameter definitions (stored into iSParms and iTParms). The parameter
// rows themselves are not built yet; until they are, this hook builds
// nothing and lets adapt go on.
#pragma once

#include "jmr/native_template.h"
#include "jmr/shared/bridge_blocks.h"

namespace jmr {

// Which sides got a parameter definition from this prepare.
struct NewParameterSides {
  bool source = false;
  bool target = false;
};

// Builds the parameter rows of `sides` for the row table: false when the
// native must end (thrown).
bool BuildPreparedParameterRows(NativeCall& call, JMR_RTBL_DSC* rowTable, NewParameterSides sides);

}  // namespace jmr
