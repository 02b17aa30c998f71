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
#include "spi/row_table.h"

// Selectors of the parameter binding.
namespace nds::sybase {
constexpr uint32_t kSelectStatement = 0;
constexpr uint32_t kSelectUpdate = 0x8;          // the query's positioned update
constexpr uint32_t kSelectAlternate = 0x1000000;  // the statement's alternate insert
constexpr uint32_t kSelectLobKeys = 0x10000;     // the LOB update cursor's key parameters
}  // namespace nds::sybase

extern "C" {

// Binds a statement's parameters on its command (sticky, read at each
// send), by the plan its texts were generated with: the row's columns but
// those the text leaves out (0x100; the keys under a key-out update,
// virtual and identity columns where the text left them out), none for a
// delete; then the key columns under a key condition, else the target
// parameters. Named "@H" and the column's ordinal among all columns, "@P"
// and the key ordinal, where the texts name their markers (a table with
// LOB columns). Sets flags 0x40 and 0x200.
int32_t EdsSyb_BindParms(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t selector);
// Before each execution: indicators (-1 for NULL), a varying value's
// length from its prefix (above the column's length: 1021 "COL=%hd ADT=%hd
// LENGTH"), LOB lists positioned for reading.
int32_t EdsSyb_BindValues(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t selector);

// Binds the query's result columns on its command: every column but the
// left-out ones (0x100) and the LOB columns, which are read after each
// fetch; sets flag 0x80 when a fetched row needs finishing.
int32_t EdsSyb_BindCols(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t flags);
// Empties the LOB columns' lists before the next fetch (a list a stored
// row took is reset, any other purged); a failing list answers 406 and
// the walk goes on.
int32_t EdsSyb_LobReset(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t flags);
// Finishes a fetched row: null bits where a column has one, varying
// lengths, and each LOB column read into its first list, its slot holding
// the list's token. A LOB of no bytes is NULL in a nullable column and
// empty in another.
int32_t EdsSyb_LobGet(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb, uint32_t flags);
// Whether a LOB column's list holds something: the row table's previous
// query, or this one before a reopen, left it so.
bool EdsSyb_LobListsInUse(const SES_QRY_DSC* qry);

// Reads the identity the last insert gave into column `index` of `table`
// ("select @@identity" on the session command): 0, -1 (the command could
// not be run) or 1013 ("Bind", "Fetch Identity").
int32_t EdsSyb_IdentityFetch(NDS_SES_DSC* ses, MDS_RRS_TBL* table, int index, NDS_FEEDBACK* fb);
// A statement with LOB parameters: builds its LOB update block (a
// read-only cursor selecting the row's LOB columns by its key); 1013 "No
// Primary Keys" without a key, "Lob Keys" or "Lob Cols" past 64 key or 16
// LOB columns, 800 "Alloc Lob".
int32_t EdsSyb_LobCursor(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb);
// After the statement ran: finds its row through the LOB update cursor
// (1013 "GET IODESC", nothing sent, when the row or a description is
// missing) and replaces each non-NULL LOB column's placeholder with the
// list's contents through CS_SEND_DATA_CMD; a list read failing answers
// 302 with the store's code.
int32_t EdsSyb_LobSend(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb);
// Releases the LOB update block (null-safe): its cursor and statement,
// its command. 0 or 1017 "CLOSE_CURSOR".
int32_t EdsSyb_LobRelease(NDS_SES_DSC* ses, void* dsc, NDS_FEEDBACK* fb);

}  // extern "C"
