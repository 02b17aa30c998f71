// The SQL Server back end's data exchange, which its statement and query
// operations call: parameters and result columns bound into the row table's
// row buffer, so that executing and fetching move no values; indicators set
// before each execution; LOB columns reset before each fetch and read into
// the store's LOB lists after it.
//
// Every routine stores its code in RCode and returns it. A column the type
// maps refuse answers 1021 with item "COL=%hd ADT=%hd %s" (parameters) or
// "COL=%hd Adt=%hd %s" (result columns); nothing to bind answers -1 with
// "No PARM_VCOL". LOB parameters are streamed by nds/cli/lob_stream.h.
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

extern "C" {

// Binds the parameters of a prepared statement (the row's columns, then
// its key table's elements), of a query (its key table's elements), or
// under option 8 of the query's update statement (the row's columns); sets
// descriptor flag 0x40 when a refresh is needed before each execution.
int32_t EdsCli_BindParms(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t options);
// Before each execution of a statement with flag 0x40: null, length and
// data-at-execution indicators, dates in the server's byte order, LOB
// lists rewound for reading. A non-zero answer means: do not execute.
int32_t EdsCli_ParmRefresh(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t options);
// Binds a query's result columns (LOB columns are read by the fix-up); sets
// flag 0x80: the fix-up runs after each fetch.
int32_t EdsCli_BindCols(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb);
// Before a fetch: the result LOB columns' lists purged or reset.
int32_t EdsCli_LobReset(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb);
// After a successful fetch of a query with flag 0x80: null bits (a NULL for
// a column that takes none answers 1021), varying lengths, dates (a date
// of another length than its column's, or outside its type's range,
// answers 1021), numbers fetched as text and decimals in the store's form
// (a number beyond its column 1021), and LOB columns read into their
// lists. A value whose digits or characters were cut answers 1 with
// warning 3, the item naming the first such column.
int32_t EdsCli_FetchFixup(NDS_SES_DSC* ses, SES_QRY_DSC* qry, NDS_FEEDBACK* fb);

}  // extern "C"

namespace nds::sqlserver {

struct EDL_QRY_DSC;

// Whether EdsCli_ParmRefresh must run before an execution of the statement
// `options` choose (0, kBindAlternate, kBindQryUpdate): flag 0x40, and a
// record of its own. Flag 0x40 is the descriptor's, so a query whose key
// parameters need it does not make its update statement (or a statement
// its alternate insert) refresh a record that holds nothing.
bool RefreshDue(void* dsc, uint32_t options);

// Whether a result LOB column's list holds a LOB already (not ready to be
// written): a row table serves one query after another, and the last row
// a query fetched leaves its LOBs in the lists, so a later query's first
// fetch must reset them too.
bool LobListsInUse(const SES_QRY_DSC* qry);

// Frees the buffers EdsCli_BindCols took for columns it does not fetch
// into the row (at the row buffer's end, or exchanged as a numeric
// structure); the query's free calls it after unbinding. Null-safe,
// idempotent.
void ReleaseColumnBuffers(EDL_QRY_DSC* block);

struct EDL_BIND_REC;
// Frees the buffer EdsCli_BindParms took for the record's parameters
// exchanged as numeric structures; the frees call it after unbinding.
// Idempotent.
void ReleaseParamBuffers(EDL_BIND_REC& record);

}  // namespace nds::sqlserver
