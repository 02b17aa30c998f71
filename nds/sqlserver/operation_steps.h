// Steps the SQL Server back end's statement and query operations share:
// answering a client failure with the statement's diagnostics, running a
// prepared statement with its LOB parameters streamed, and writing the
// query's cursor name into a positioned text.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nds/cli/cli_ops.h"
#include "nds/framework/nds_layouts.h"

namespace nds::sqlserver {

// Collects the diagnostics of the handle `diagOptions` names, then answers
// `code` with `item`.
int32_t FailWithDiagnostics(void* dsc, NDS_FEEDBACK* fb, int32_t functionId, uint32_t diagOptions,
                            int32_t code, std::string_view item = {});

// The outcome of one execution: the client's last answer and the function
// that gave it (SQLExecute, or SQLParamData after data at execution).
struct Execution {
  SQLRETURN answer;
  int32_t functionId;
};

// SQLExecute on `stm`; when it asks for data, the row's LOB parameters are
// streamed (nds/cli/lob_stream.h). 0 with `*out` filled, or the code the
// streaming already answered.
int32_t ExecuteStreaming(void* dsc, SQLHSTMT stm, uint32_t diagOptions, bool positionedUpdate,
                         NDS_FEEDBACK* fb, Execution* out);

// Writes `name` as a delimited identifier ("name", any " doubled) into the
// room at `slot` (MDS_RRS_CURSOR_NAME_ROOM characters and a NUL), and
// answers its length; -1 when it would not fit, with nothing written.
int QuoteCursorName(std::string_view name, char* slot);

}  // namespace nds::sqlserver
