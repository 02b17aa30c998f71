// The call-level layer's table for the KZ4 CLI back end.
//
// The client environment belongs to the connection's entry of the
// process-wide table, not to the attachment: the global block holds no
// environment handle (kNoHandle).
#include "nds/cli/cli_backend.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"

namespace nds::cli {

const CliBackEnd kEdsCliBackEnd = {
    .calls = &kz4cli::Imports().calls,
    .deferPrepareAttribute = KZS_ATTR_DEFERRED_PREPARE,
    .kz4Fields = true,
    .getSqlca = &kz4cli::Imports().Cli_GetSqlca,
    .gblEnvironment = kNoHandle,
    .conHandle = offsetof(kz4cli::EDL_CON_DSC, connection),
    .conLobHandle = offsetof(kz4cli::EDL_CON_DSC, lobStatement),
    // The descriptors' blocks come with the operations.
    .stmHandle = kNoHandle,
    .psmHandle = kNoHandle,
    .psmAltHandle = kNoHandle,
    .qryHandle = kNoHandle,
    .qryUpdateHandle = kNoHandle,
    .qryDeleteHandle = kNoHandle,
};

}  // namespace nds::cli
