// Eds_Init and Eds_Term: the attachment's one ODBC environment.
#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/sqlserver/odbc_imports.h"
#include "nds/sqlserver/sqlserver_blocks.h"

using nds::cli::Answer;
using nds::cli::CliSucceeded;

extern "C" int32_t Eds_Init(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  nds::sqlserver::LoadImports();
  nds::sqlserver::EDL_GBL_DSC* gbl = nds::sqlserver::GlobalOf(ctl);
  gbl->FMTID = nds::sqlserver::kGblId;
  // The attachment's sessions keep this choice whatever a later one makes.
  gbl->imports = &nds::sqlserver::Imports(nds::sqlserver::GenericProfileRequested());
  const nds::cli::CliImports& call = gbl->imports->calls;

  // No diagnostics here: there is no connection to read them from.
  if (!CliSucceeded(call.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &gbl->environment))) {
    gbl->environment = SQL_NULL_HENV;
    return Answer(fb, NDS_RET_EDS_ENVACQ);
  }
  if (!CliSucceeded(call.SQLSetEnvAttr(gbl->environment, SQL_ATTR_ODBC_VERSION,
                                       reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                                       sizeof(SQLINTEGER)))) {
    call.SQLFreeHandle(SQL_HANDLE_ENV, gbl->environment);
    gbl->environment = SQL_NULL_HENV;
    return Answer(fb, NDS_RET_EDS_ENVSET, "ODBC_VERSION");
  }
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_Term(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  nds::sqlserver::EDL_GBL_DSC* gbl = nds::sqlserver::GlobalOf(ctl);
  int32_t rc = NDS_RET_OK;
  if (gbl->environment != SQL_NULL_HENV &&
      !CliSucceeded(nds::sqlserver::ImportsOf(ctl).calls.SQLFreeHandle(SQL_HANDLE_ENV,
                                                                  gbl->environment))) {
    rc = NDS_RET_EDS_ENVFREE;
  }
  gbl->environment = SQL_NULL_HENV;
  gbl->imports = nullptr;
  gbl->FMTID = 0;
  return Answer(fb, rc);
}
