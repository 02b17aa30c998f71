// The query steps the KZ4 CLI and SQL Server back ends share, over the
// handles their CliBackEnd table locates in the query's EdlQry room.
// Eds_QryClose and Eds_QryDelete are wholly shared (query_ops.cpp); the
// back ends' prepare, open, fetch, update and free call these steps.
#pragma once

#include <cstdint>

#include "nds/cli/cli_imports.h"
#include "nds/framework/nds_layouts.h"

namespace nds::cli {

// Query descriptor flags both back ends set the same way, read when the
// query's handles are released.
constexpr uint32_t kQryColumnsBound = 0x200;  // result columns bound
constexpr uint32_t kQryKeysBound = 0x400;     // the key table's parameters bound
constexpr uint32_t kQryUpdateBound = 0x20000; // the positioned update's parameters bound

// Answers a positioned update's execution: 0 (with the diagnostics of an
// answer with information), warning 100 when no row was there, 1003 with
// the update handle's diagnostics otherwise.
int32_t AnswerPositionedUpdate(SES_QRY_DSC* qry, NDS_FEEDBACK* fb, SQLRETURN answer,
                               int32_t functionId);

// Releases the query's delete, update and query handles, each as its
// flags say it was left, skipping those never acquired. Answers the first
// release's failure, or 0; the block itself is left to the back end.
int32_t ReleaseQueryHandles(SES_QRY_DSC* qry, NDS_FEEDBACK* fb);

}  // namespace nds::cli
