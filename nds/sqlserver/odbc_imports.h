// The SQL Server back end's import tables: the 23 driver-manager functions
// it calls, one table as SQL Server's own driver is spoken to and one under
// the generic driver profile.
//
// The driver profile: SQL Server's own driver takes every attribute the
// back end sets; other ODBC drivers refuse a few that only SQL Server
// knows. Under the profile the table's attribute setters turn a refusal of
// exactly 1202, 1204 (connection), 1232 or SQL_ATTR_NOSCAN (statement) into
// 1 (success with information), decimals are bound as SQL_C_NUMERIC, an
// empty LOB parameter is sent at execution as one empty piece (SQLite's
// driver loses an empty value bound with length 0 after an execution that
// sent that parameter at execution), and numbers that those drivers would
// wrap travel as text (exchange_types.h).
//
// Each attachment chooses its table at Eds_Init, by KYO_ODBC_PROFILE=generic
// in the environment then, and keeps it in its global block for its life:
// an attachment that starts later with another choice changes nothing for
// the sessions of this one. The tables are filled once per process, like
// the library's symbols they stand for, and filled again only when a
// test's patch (nds/testing/odbc_seam.h) changed.
#pragma once

#include "nds/cli/cli_imports.h"

struct NDS_CTL_DSC;
struct NDS_SES_DSC;

namespace nds::sqlserver {

inline constexpr const char* kProfileVariable = "KYO_ODBC_PROFILE";
inline constexpr const char* kGenericProfile = "generic";

struct OdbcImportTable {
  cli::CliImports calls;
  bool genericProfile;  // also: the binding decisions of exchange_types.h, bind_parms.cpp
  // Beyond the call-level layer's: how many columns a query's result has.
  decltype(&::SQLNumResultCols) SQLNumResultCols;
};

// The strict table, or the generic profile's.
OdbcImportTable& Imports(bool genericProfile);

// Fills both tables from the driver manager, each with its profile's
// setters, then applies the installed patch to each; does nothing while
// they are filled and the patch is the same.
void LoadImports();

// True when the environment asks for the generic profile.
bool GenericProfileRequested();

// The table of the session's attachment, chosen at Eds_Init; the strict
// one for a null session or an attachment that chose none.
const OdbcImportTable& ImportsOf(const NDS_SES_DSC* ses);
const OdbcImportTable& ImportsOf(NDS_CTL_DSC* ctl);

// Whether the session's attachment speaks to its driver under the generic
// profile.
inline bool GenericProfile(const NDS_SES_DSC* ses) { return ImportsOf(ses).genericProfile; }

// Test seam: a patch applied to both tables after every fill (null:
// none). Returns the one it replaced; the next LoadImports fills again.
using ImportPatch = void (*)(cli::CliImports& calls);
ImportPatch SetImportPatch(ImportPatch patch);

}  // namespace nds::sqlserver
