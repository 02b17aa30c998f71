#include "spi/row_table_kind.h"

#include "spi/fmtid.h"
#include "spi/return_codes.h"
#include "spi/row_table.h"

extern "C" int32_t Spi_RrsTbl_Kind(MDS_SPI_DSC* /*dsc*/, MDS_RRS_TBL* table, int16_t* kind) {
  if (kind == nullptr) return MDS_RET_IVL_REF;
  // The caller reads the kind whatever the answer, so it is never left unset.
  *kind = 0;
  if (table == nullptr) return MDS_RET_IVL_REF;
  if (!spi::IdWordIs(table, MDS_RRS_TBL_GEN_FMTID) && !spi::IdWordIs(table, MDS_RRS_TBL_TIED_FMTID))
    return MDS_RET_IVL_HDL;
  const int lobs = table->cntLobCol;
  const int outside = table->cntLobEds;
  if (lobs <= 0) *kind = SPI_RRSKIND_NO_LOBS;
  else if (outside <= 0) *kind = SPI_RRSKIND_ALL_STORED;
  else if (outside == lobs) *kind = SPI_RRSKIND_ALL_OUTSIDE;
  else *kind = SPI_RRSKIND_MIXED;
  return MDS_RET_OK;
}
