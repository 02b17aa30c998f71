// The KZ4 CLI back end's data exchange, which its statement and query
// operations call: parameters and result columns bound in place into the
// row table's row buffer, indicators set before each execution, LOB
// parameters streamed at execution (nds/cli/lob_stream.h), result LOBs
// fetched as locators and read through the connection's LOB statement,
// and fetched DECIMAL texts and (across code pages) CHAR values made whole
// after each fetch.
//
// Every routine stores its code in RCode and returns it. Refusals answer
// 1021 with item "SeqNo=%hd ADT=%hd %s" (parameters), "COL=%hd Adt=%hd %s"
// (result columns) or "COL=%hd ADT=%hd ..." (refresh), without
// diagnostics. Selectors and groups: exchange_areas.h.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

extern "C" {

// Selectors: 0 the prepared statement, 0x1000000 its alternate, 0x400 the
// query's key table, 0x800 a query that binds none, 0x20000 the query's
// positioned update. Sets flag 0x40 (0x40000 for the update) when a
// refresh must run before each execution.
int32_t EdsCli_BindParms(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t selector);
// Before an execution: null, length and data-at-execution indicators of
// what EdsCli_BindParms bound for the same selector. A non-zero answer
// means: do not execute, the indicators are the last row's.
int32_t EdsCli_ParmRefresh(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t selector);
// Binds a query's result columns; sets flag 0x80 when the fix-up must run.
int32_t EdsCli_BindCols(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb);
// Before a fetch after the first: the last row's locators freed at the
// client and its LOB lists made ready for the next row.
int32_t EdsCli_LocatorFree(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb);
// After a successful fetch of a query with flag 0x80.
int32_t EdsCli_FetchFixup(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb);

}  // extern "C"
