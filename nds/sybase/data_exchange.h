// The Sybase back end's data exchange, which its statement and query
// operations call: result columns bound into the row buffer so a fetch
// moves values in place, and a fetched row finished after it (null bits,
// varying lengths, TEXT and IMAGE columns read into the store's LOB lists
// in pieces of 32,704 bytes).
//
// Every routine stores its code in RCode and returns it. A column the type
// map refuses answers 1021 with item "COL=%hd Adt=%hd %s".
#pragma once

#include <cstdint>

#include "nds/framework/nds_layouts.h"

extern "C" {

// Binds the query's result columns on its command: every column but the
// left-out ones (0x100) and the LOB columns, which are read after each
// fetch; sets flag 0x80 when a fetched row needs finishing.
int32_t EdsSyb_BindCols(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t flags);
// Empties the LOB columns' lists before the next fetch; a failing list
// answers 406 and the walk goes on.
int32_t EdsSyb_LobReset(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t flags);
// Finishes a fetched row: null bits where a column has one, varying
// lengths, and each LOB column read into its first list, its slot holding
// the list's token. A LOB of no bytes is NULL in a nullable column and
// empty in another.
int32_t EdsSyb_LobGet(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"
