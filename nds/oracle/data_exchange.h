// The Oracle back end's data exchange, which its statement and query
// operations call: parameters bound by position and result columns defined
// into the row table's row buffer, so executing and fetching move values
// in place; the parameter values prepared before each execution.
//
// Every routine stores its code in RCode and returns it. A column the type
// map refuses answers 1021 with item "SeqNo=%hd ADT=%hd %s" (parameters)
// or "SeqNo=%hd Adt=%hd %s" (result columns), without diagnostics; an OCI
// failure carries the client's diagnostics and the same item. A binding
// that chooses no parameters answers -1 with "No Mode".
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"
#include "nds/standin/oci/ocs.h"

extern "C" {

// Selectors: 0 a prepared statement, 0x1000000 its alternate, 0x400 a
// query's key parameters, 0x20000 the query's update statement. The
// descriptor's areas must exist (MakeAreas).
int32_t EdsOra_BindParms(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t selector);
// Before each execution: null and length indicators, LOB lists positioned
// for reading. A non-zero answer means: do not execute.
int32_t EdsOra_BindValues(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t selector);
// Defines a query's result columns; sets flag 0x80 when a fetched row
// needs finishing (null bits, cut lengths, LOBs).
int32_t EdsOra_DefineCols(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t selector);

// The callbacks of LOB parameters bound by locator in a RETURNING list:
// the out-callback hands OCI the area's locator to fill.
sb4 EdsOra_BindInLocCb(void* ctx, OCIBind* bind, ub4 iter, ub4 index, void** buf, ub4* len,
                       ub1* piece, void** ind);
sb4 EdsOra_BindOutLocCb(void* ctx, OCIBind* bind, ub4 iter, ub4 index, void** buf, ub4** len,
                        ub1* piece, void** ind, ub2** rcode);

// The callbacks of streamed (LONG, LONG RAW) parameters and result
// columns: pieces of 32,704 bytes between the LOB list and OCI.
sb4 EdsOra_BindInPieceCb(void* ctx, OCIBind* bind, ub4 iter, ub4 index, void** buf, ub4* len,
                         ub1* piece, void** ind);
sb4 EdsOra_BindOutPieceCb(void* ctx, OCIBind* bind, ub4 iter, ub4 index, void** buf, ub4** len,
                          ub1* piece, void** ind, ub2** rcode);
sb4 EdsOra_DefineLobCb(void* ctx, OCIDefine* define, ub4 iter, void** buf, ub4** len, ub1* piece,
                       void** ind, ub2** rcode);

}  // extern "C"
