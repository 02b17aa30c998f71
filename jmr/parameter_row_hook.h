// Where MDSRTbl.adapt builds the parameter rows that a successful prepare
// asked for: the source and target MDSRParm objects over the store's new
// parameter definitions, kept in the row-table block (srcParm, tarParm)
// and stored into the MDSRTbl's iSParms and iTParms.
#pragma once

#include "jmr/native_template.h"
#include "jmr/shared/bridge_blocks.h"

namespace jmr {

// Which sides got a parameter definition from this prepare.
struct NewParameterSides {
  bool source = false;
  bool target = false;
};

// Builds the parameter rows of `sides` for the row table, which the call
// holds: false when the native must end (thrown). A side whose build
// failed is left without a parameter row, and nothing of it stays behind.
bool BuildPreparedParameterRows(NativeCall& call, JMR_RTBL_DSC* rowTable, NewParameterSides sides);

}  // namespace jmr
