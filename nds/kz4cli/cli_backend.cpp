// The call-level layer's table for the KZ4 CLI back end.
//
// The client environment belongs to the connection's entry of the
// process-wide table, not to the attachment: the global block holds no
// environment handle (kNoHandle); the collector reaches it through the
// connection block.
#include "nds/cli/cli_backend.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"

namespace nds::cli {
namespace {

SQLHENV EnvironmentOfSession(NDS_SES_DSC* ses) {
  const kz4cli::EDL_CON_DSC* con = kz4cli::ConnectionOf(ses);
  return con->environment == nullptr ? SQL_NULL_HENV : con->environment->environment;
}

}  // namespace

const CliBackEnd kEdsCliBackEnd = {
    .calls = &kz4cli::Imports().calls,
    .deferPrepareAttribute = KZS_ATTR_DEFERRED_PREPARE,
    .kz4Fields = true,
    .getSqlca = &kz4cli::Imports().Cli_GetSqlca,
    .gblEnvironment = kNoHandle,
    .conHandle = offsetof(kz4cli::EDL_CON_DSC, connection),
    .conLobHandle = offsetof(kz4cli::EDL_CON_DSC, lobStatement),
    .stmHandle = offsetof(kz4cli::EDL_STM_DSC, statement),
    .psmHandle = offsetof(kz4cli::EDL_PSM_DSC, primary),
    .psmAltHandle = offsetof(kz4cli::EDL_PSM_DSC, alternate),
    .qryHandle = offsetof(kz4cli::EDL_QRY_DSC, query),
    .qryUpdateHandle = offsetof(kz4cli::EDL_QRY_DSC, updateStatement),
    .qryDeleteHandle = offsetof(kz4cli::EDL_QRY_DSC, deleteStatement),
    .sessionEnvironment = &EnvironmentOfSession,
};

}  // namespace nds::cli
