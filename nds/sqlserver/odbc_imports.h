// The SQL Server back end's import table: the 23 driver-manager functions
// it calls, filled from unixODBC at Eds_Init.
//
// The driver profile: SQL Server's own driver takes every attribute the
// back end sets; other ODBC drivers refuse a few that only SQL Server
// knows. With KYO_ODBC_PROFILE=generic in the environment at Eds_Init, the
// table's attribute setters turn a refusal of exactly 1202, 1204 (connection),
// 1232 or SQL_ATTR_NOSCAN (statement) into 1 (success with information),
// decimals are bound as SQL_C_NUMERIC, and an empty LOB parameter is sent
// at execution as one empty piece (SQLite's driver loses an empty value
// bound with length 0 after an execution that sent that parameter at
// execution). Unset or any other value: the driver's answers stand.
//
// The table is process-wide, like the library's symbols it stands for; a
// test replaces entries to fail a call (nds/testing/odbc_seam.h).
#pragma once

#include "nds/cli/cli_imports.h"

struct NDS_SES_DSC;

namespace nds::sqlserver {

inline constexpr const char* kProfileVariable = "KYO_ODBC_PROFILE";
inline constexpr const char* kGenericProfile = "generic";

struct OdbcImportTable {
  cli::CliImports calls;
  bool genericProfile;  // also: decimals as SQL_C_NUMERIC, empty LOBs at execution
};

OdbcImportTable& Imports();

// Fills the table from the driver manager, with the profile's setters when
// `genericProfile`; then applies the installed patch.
void LoadImports(bool genericProfile);

// True when the environment asks for the generic profile.
bool GenericProfileRequested();

// Whether the session's attachment speaks to its driver under the generic
// profile.
bool GenericProfile(const NDS_SES_DSC* ses);

// Test seam: a patch applied after every load (null: none). Returns the
// one it replaced.
using ImportPatch = void (*)(cli::CliImports& calls);
ImportPatch SetImportPatch(ImportPatch patch);

}  // namespace nds::sqlserver
