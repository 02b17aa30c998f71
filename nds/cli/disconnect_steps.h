// The part of Eds_Disconnect both call-level back ends share; what the
// back end keeps beside the connection (its environment, its block) it
// releases itself afterwards.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "nds/cli/cli_imports.h"
#include "nds/framework/nds_layouts.h"

namespace nds::cli {

// When the session holds a client connection: commits (a failed commit
// keeps its item and diagnostics), frees `statements` (null ones skipped),
// disconnects and frees the connection handle. Answers 0, or 605 with
// "DISCONNECT" and the connection's diagnostics, for the caller to answer.
int32_t EndConnection(NDS_SES_DSC* ses, NDS_FEEDBACK* fb, uint32_t flags,
                      std::initializer_list<SQLHSTMT> statements);

}  // namespace nds::cli
