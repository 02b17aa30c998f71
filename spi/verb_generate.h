// The SQL verb generator: the statement texts that a driver runs for a row
// table prepared as one half of a channel whose other end is an external
// database.
//
// EdsVerb_Generate builds, from the row table's names, columns, keys and
// prepare settings and from its data source's dialect (marker character,
// edsProp bits and SQL fragments of its registry entry), the source SELECT
// with, on request, the positioned UPDATE and DELETE of its cursor, or the
// target INSERT, UPDATE, DELETE or update-then-insert, and the LOB selects
// some drivers need. Each text gets its own C-heap allocation, hung into its
// row-table slot; the row-table release frees them. A text a slot held
// before the call is the row table's: it is replaced, never freed here.
//
// Names are always written in double quotes with embedded quotes doubled.
//
// Its caller is the row-table prepare. It keeps no state between calls and
// touches only the row table and feedback record it is given.
#pragma once

#include <cstdint>

#include "spi/mds_feedback.h"
#include "spi/row_table.h"

extern "C" {

struct MDS_SPI_DSC;
struct MDS_CTL_HDL;

// Kinds of a call; both bits build the source texts first.
constexpr int32_t EDS_VERB_SOURCE = 4;
constexpr int32_t EDS_VERB_TARGET = 8;

// Builds the texts of `kind` into `table`'s slots, in the dialect of the
// table's data-source entry. Returns the code and stores it in RCode, with
// the failure's detail in MdsWrn; the caller builds the message lines. A
// failed builder stores nothing; texts stored by the builders before it
// stay. An UPDATE, target or positioned, that would assign no column is
// refused with MDS_RET_SPISPSUSYN and a detail naming the alias table. The
// services vector and the instance handle are not read.
//
// The source and target selection texts and the identity value texts of
// the prepare definition are appended as they stand: they are the caller's
// own SQL, trusted input by design, and the caller answers for them.
//
// When the entry's dialect asks for it, the positioned update and delete
// texts record in EdsSrcPUPDCursor and EdsSrcPDELCursor the place just
// behind their positioned clause where a driver writes its cursor name;
// MDS_RRS_CURSOR_NAME_ROOM characters and a NUL fit there, and the text's
// recorded length leaves the name out.
int32_t EdsVerb_Generate(MDS_SPI_DSC* dsc, MDS_CTL_HDL* ctl, MDS_RRS_TBL* table,
                         MDS_FEEDBACK* fb, int32_t kind);

}  // extern "C"
