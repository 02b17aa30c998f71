// Spi_RrsTbl_Kind (slot 18): how the LOB columns of a row table are kept,
// for a driver that prepares a statement or query on a row table a bridge
// supplied. Reads the row table's id word and two counts, nothing else.
#pragma once

#include <cstdint>

#include "spi/spi_vector.h"

extern "C" {

// LOB kinds of a row table.
enum SpiRrsTblKind : int16_t {
  SPI_RRSKIND_NO_LOBS = 1,      // no LOB columns
  SPI_RRSKIND_ALL_OUTSIDE = 2,  // every LOB column kept outside the store
  SPI_RRSKIND_ALL_STORED = 3,   // no LOB column kept outside
  SPI_RRSKIND_MIXED = 4,        // some of each
};

// Stores the kind of `table` into `kind` and answers 0; the vector is not
// read. A missing table or kind pointer answers 10 (MDS_RET_IVL_REF), a
// block that is not a row table 12 (MDS_RET_IVL_HDL); the kind is then 0.
int32_t Spi_RrsTbl_Kind(MDS_SPI_DSC* dsc, MDS_RRS_TBL* table, int16_t* kind);

}  // extern "C"
