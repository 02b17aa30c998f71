/*
 * Checks that Spi_RrsTbl_Kind picks a row table's kind from its two LOB counts alone, accepts both
 * row-table id words, and on refusal answers the code while leaving the kind at 0.
 */
#include "spi/row_table_kind.h"

#include <gtest/gtest.h>

#include "spi/return_codes.h"
#include "spi/row_table.h"

namespace {

// A zero LOB count wins over any outside count, as {0, 3} gives NO_LOBS, and equal nonzero counts,
// as {1, 1}, give ALL_OUTSIDE.
TEST(RrsTblKind, FromTheTwoLobCounts) {
  const struct {
    uint16_t lobs, outside;
    int16_t kind;
  } cases[] = {
      {0, 0, SPI_RRSKIND_NO_LOBS},     {0, 3, SPI_RRSKIND_NO_LOBS},
      {2, 0, SPI_RRSKIND_ALL_STORED},  {2, 2, SPI_RRSKIND_ALL_OUTSIDE},
      {3, 1, SPI_RRSKIND_MIXED},       {1, 1, SPI_RRSKIND_ALL_OUTSIDE},
  };
  for (const auto& c : cases) {
    MDS_RRS_TBL table{};
    table.FMTID = MDS_RRS_TBL_GEN_FMTID;
    table.cntLobCol = c.lobs;
    table.cntLobEds = c.outside;
    // Starting at -1 shows whether the call wrote the kind at all.
    int16_t kind = -1;
    EXPECT_EQ(Spi_RrsTbl_Kind(nullptr, &table, &kind), 0);
    EXPECT_EQ(kind, c.kind) << c.lobs << "/" << c.outside;
  }
  // Pins the function's type to the slot's pointer type, so slot 18 in the service table only
  // compiles with a matching signature.
  static_assert(std::is_same_v<decltype(&Spi_RrsTbl_Kind), PFN_Spi_RrsTbl_Kind>);
}

// A tied table with zero counts is accepted. A foreign id word is refused even though it carries a
// LOB count.
TEST(RrsTblKind, RefusesWhatIsNotARowTable) {
  MDS_RRS_TBL tied{};
  tied.FMTID = MDS_RRS_TBL_TIED_FMTID;
  MDS_RRS_TBL foreign{};
  foreign.FMTID = MDS_RRS_PDEF_FMTID;
  foreign.cntLobCol = 2;
  const struct {
    const char* label;
    MDS_RRS_TBL* table;
    int32_t rc;
    int16_t kind;
  } cases[] = {
      {"tied", &tied, 0, SPI_RRSKIND_NO_LOBS},
      {"null", nullptr, MDS_RET_IVL_REF, 0},
      {"foreignId", &foreign, MDS_RET_IVL_HDL, 0},
  };
  for (const auto& c : cases) {
    int16_t kind = -1;
    EXPECT_EQ(Spi_RrsTbl_Kind(nullptr, c.table, &kind), c.rc) << c.label;
    EXPECT_EQ(kind, c.kind) << c.label;
  }
  // A missing kind pointer is refused even when the table is good.
  EXPECT_EQ(Spi_RrsTbl_Kind(nullptr, &tied, nullptr), MDS_RET_IVL_REF);
}

}  // namespace
