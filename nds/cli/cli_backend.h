// What differs between the two call-level back ends, as one constant table
// each: the deferred-prepare attribute, where the row number of a
// diagnostic comes from, the KZ4-only communication area, and where the
// back end keeps its client handles inside the framework's blocks.
//
// The layer (statement handles, diagnostics collector) is one source for
// both; each back end defines kEdsCliBackEnd for its library. Nothing in
// the layer is compiled differently by back end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nds/cli/cli_imports.h"

struct NDS_SES_DSC;

namespace nds::cli {

// The SQL communication area of the KZ4 client's last call, in its
// published layout.
struct CliSqlca {
  char sqlcaid[8];
  int32_t sqlcabc;
  int32_t sqlcode;
  int16_t sqlerrml;
  char sqlerrmc[70];
  char sqlerrp[8];
  int32_t sqlerrd[6];
  char sqlwarn[11];
  char sqlstate[5];
};

using CliGetSqlcaFn = SQLRETURN (*)(SQLHENV env, SQLHDBC con, SQLHSTMT stm, CliSqlca* sqlca);

// A handle's byte offset inside a back-end room; kNoHandle where the back
// end keeps none.
constexpr uint16_t kNoHandle = 0xFFFF;

struct CliBackEnd {
  const CliImports* calls;           // the back end's import table
  SQLINTEGER deferPrepareAttribute;  // 1277 (KZ4 CLI) or 1232 (SQL Server)
  // KZ4 CLI: the row number of a statement-level diagnostic is the
  // descriptor's row count, statement texts may be attached, and the
  // communication area is read; SQL Server: SQL_DIAG_ROW_NUMBER, none.
  bool kz4Fields;
  const CliGetSqlcaFn* getSqlca;     // entry of the import table, KZ4 only
  uint16_t gblEnvironment;           // in NDS_CTL_DSC::EdlGbl
  uint16_t conHandle;                // in NDS_SES_DSC::EdlCon
  uint16_t conLobHandle;             // KZ4 only
  uint16_t stmHandle;                // in SES_STM_DSC::EdlStm
  uint16_t psmHandle;                // in SES_PSM_DSC::EdlPsm
  uint16_t psmAltHandle;             // KZ4 only
  uint16_t qryHandle;                // in SES_QRY_DSC::EdlQry
  uint16_t qryUpdateHandle;
  uint16_t qryDeleteHandle;
  // Where the session's client environment is when the global block holds
  // none (KZ4: the connection's entry of the process table); null: at
  // gblEnvironment.
  SQLHENV (*sessionEnvironment)(NDS_SES_DSC* ses) = nullptr;
  // The table a session calls through where each attachment chose one of
  // its own (SQL Server: strict or under the driver profile); null: calls.
  const CliImports* (*sessionCalls)(const NDS_SES_DSC* ses) = nullptr;
};

// The client calls of `ses` (null: outside any session).
inline const CliImports& CallsOf(const CliBackEnd& be, const NDS_SES_DSC* ses) {
  return be.sessionCalls != nullptr ? *be.sessionCalls(ses) : *be.calls;
}

// The table of the back end linked into this library.
extern const CliBackEnd kEdsCliBackEnd;

}  // namespace nds::cli
