#include "spi/row_table_kind.h"

#include "mds/row_table.h"

extern "C" int32_t Spi_RrsTbl_Kind(MDS_SPI_DSC* /*dsc*/, MDS_RRS_TBL* table, int16_t* kind) {
  const int lobs = table->cntLobCol;
  const int outside = table->cntLobEds;
  if (lobs <= 0) *kind = SPI_RRSKIND_NO_LOBS;
  else if (outside <= 0) *kind = SPI_RRSKIND_ALL_STORED;
  else if (outside == lobs) *kind = SPI_RRSKIND_ALL_OUTSIDE;
  else *kind = SPI_RRSKIND_MIXED;
  return 0;
}
