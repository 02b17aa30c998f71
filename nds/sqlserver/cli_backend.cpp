// The call-level layer's table for the SQL Server back end.
#include <cstddef>

#include "nds/cli/cli_backend.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/sqlserver/sqlserver_blocks.h"

namespace nds::cli {

using sqlserver::EDL_CON_DSC;
using sqlserver::EDL_GBL_DSC;
using sqlserver::EDL_PSM_DSC;
using sqlserver::EDL_QRY_DSC;
using sqlserver::EDL_STM_DSC;

const CliBackEnd kEdsCliBackEnd = {
    .calls = &sqlserver::Imports(false).calls,
    .deferPrepareAttribute = 1232,  // SQL_SOPT_SS_DEFER_PREPARE
    .kz4Fields = false,
    .getSqlca = nullptr,
    .gblEnvironment = offsetof(EDL_GBL_DSC, environment),
    .conHandle = offsetof(EDL_CON_DSC, connection),
    .conLobHandle = kNoHandle,
    .stmHandle = offsetof(EDL_STM_DSC, statement),
    .psmHandle = offsetof(EDL_PSM_DSC, statement),
    .psmAltHandle = offsetof(EDL_PSM_DSC, alternate),
    .qryHandle = offsetof(EDL_QRY_DSC, query),
    .qryUpdateHandle = offsetof(EDL_QRY_DSC, updateStatement),
    .qryDeleteHandle = offsetof(EDL_QRY_DSC, deleteStatement),
    .sessionCalls = [](const NDS_SES_DSC* ses) { return &sqlserver::ImportsOf(ses).calls; },
};

}  // namespace nds::cli
