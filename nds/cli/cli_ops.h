// The call-level layer's three operations, which every other operation of
// the KZ4 CLI and SQL Server back ends uses: acquiring and releasing a
// client statement handle, and turning the client's diagnostic records
// into EDS_DIAG_RECs (Nds_DiagAdd).
//
// `con` is the back end's connection block (the session's EdlCon room);
// `dsc` a descriptor (it opens with NDS_DSC_HEAD) or null. Acquire and
// release store their code in RCode and return it; the collector returns
// 0 or 1016 (also into ICode) and never changes RCode.
#pragma once

#include <cstdint>

#include "nds/cli/cli_backend.h"
#include "nds/framework/nds_layouts.h"

namespace nds::cli {

// EdsCli_StmAcquire options.
constexpr uint32_t kAcquireNoDeferPrepare = 0x1;  // prepared statements and queries

// EdsCli_StmRelease options.
constexpr uint32_t kReleaseCloseCursor = 0x1;
constexpr uint32_t kReleaseResetParams = 0x2;
constexpr uint32_t kReleaseUnbindColumns = 0x4;

// EdsCli_DiagCollect options.
constexpr uint32_t kDiagStatement = 0x2;      // the descriptor's statement handle
constexpr uint32_t kDiagQryUpdate = 0x4;      // the query's update handle
constexpr uint32_t kDiagQryDelete = 0x8;      // the query's delete handle
constexpr uint32_t kDiagAlternate = 0x10;     // KZ4: the prepared statement's alternate
constexpr uint32_t kDiagAttachText = 0x20;    // KZ4: the statement text in the descriptor
constexpr uint32_t kDiagLobHandle = 0x100;    // KZ4: the connection's LOB statement

// The collector over the given back end's table; EdsCli_DiagCollect is
// this with the library's own.
int32_t DiagCollect(const CliBackEnd& backEnd, NDS_SES_DSC* ses, void* dsc, int32_t functionId,
                    NDS_FEEDBACK* fb, uint32_t options);

}  // namespace nds::cli

extern "C" {

int32_t EdsCli_StmAcquire(NDS_SES_DSC* ses, void* con, void* dsc, SQLHSTMT* out,
                          NDS_FEEDBACK* fb, uint32_t options);
int32_t EdsCli_StmRelease(NDS_SES_DSC* ses, void* con, void* dsc, SQLHSTMT stm,
                          NDS_FEEDBACK* fb, uint32_t options);
int32_t EdsCli_DiagCollect(NDS_SES_DSC* ses, void* dsc, int32_t functionId, NDS_FEEDBACK* fb,
                           uint32_t options);

}  // extern "C"
