// The KZ4 CLI back end's import table: the client calls it makes, filled
// from the client library (libkzs.so, linked by name) at Eds_Init.
//
// The calls the call-level layer (nds/cli) shares with the SQL Server back
// end come first, in its table of ODBC signatures, which the client's types
// match exactly; the client's own calls follow. The client has no
// SQLDriverConnect: that entry stays null.
//
// The table is process-wide, like the library's symbols it stands for; a
// test replaces entries to fail a call (SetImportPatch). Loading leaves a
// table that is already loaded untouched, so another attachment's
// sessions never see it change under them.
#pragma once

#include "nds/cli/cli_backend.h"
#include "nds/standin/kz4/kzs.h"

namespace nds::kz4cli {

struct Kz4Imports {
  cli::CliImports calls;
  decltype(&::SQLGetInfo) SQLGetInfo;
  decltype(&::SQLConnect) SQLConnect;
  decltype(&::kzs_SQLGetLength) SQLGetLength;
  decltype(&::kzs_SQLGetSubString) SQLGetSubString;
  // The communication area of the last call on the statement (when
  // given), else on the connection.
  cli::CliGetSqlcaFn Cli_GetSqlca;
};

Kz4Imports& Imports();

// Fills the table from the client library, then applies the installed
// patch; a loaded table is left as it is.
void LoadImports();

// Test seam: a patch applied at the next load and every one after (null:
// none). Returns the one it replaced; the next load fills the table anew.
using ImportPatch = void (*)(Kz4Imports& calls);
ImportPatch SetImportPatch(ImportPatch patch);

}  // namespace nds::kz4cli
