// The LOB list area of a generated row table: the lists of its LOB columns
// and the in-memory file their segments go into. It lies inside the row
// table's own allocation, behind the column descriptors, when the table
// has LOB columns and its caller did not ask to go without.
//
// Generation carves the area and fills what it knows (the entries, their
// count and each entry's column); opening and closing it belong to the LOB
// lists, which fill Mds_RrsLobAreaOpen and Mds_RrsLobAreaClose. The row
// table's generation opens it, its release closes it.
#pragma once

#include <cstdint>

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

extern "C" {

// Area flag: the row's character set is UTF-8 and a LOB column holds
// character data (ADT 146 or 153).
constexpr uint32_t RRS_LOBAREA_UTF8_TEXT = 0x1000000;

// One LOB column's lists, in the order of the row table's LOB columns.
typedef struct RRS_LOB_ENTRY {
  MDS_STBL_LOBL* first;   // type 2: receives the value as fetched
  MDS_STBL_LOBL* second;  // type 3: a new value
  MDS_RRS_COL* column;
} RRS_LOB_ENTRY;

typedef struct RRS_LOB_AREA {
  uint32_t flags;          // RRS_LOBAREA_*
  uint32_t nextRecord;     // next record number of the file, from 1
  RRS_LOB_ENTRY* entries;  // behind this head
  uint32_t count;          // cntLobCol
  uint32_t reserved;
  SPC_DBF file;  // in memory, record numbers as keys
} RRS_LOB_AREA;

}  // extern "C"

namespace mds::rowtable {

// Bytes of the area of a table with `lobColumns` LOB columns (0 for none).
constexpr std::size_t LobAreaBytes(std::size_t lobColumns) {
  if (lobColumns == 0) return 0;
  return (sizeof(RRS_LOB_AREA) + 7) / 8 * 8 + (sizeof(RRS_LOB_ENTRY) * lobColumns + 7) / 8 * 8;
}

}  // namespace mds::rowtable

// Opens the area of `table` (its LOB lists and its file): 0, or the
// failure with nothing left open.
int32_t Mds_RrsLobAreaOpen(CTL_DSC* ctl, MDS_RRS_TBL* table, MDS_FEEDBACK* fb);

// Closes the area of `table`: its file, both lists of every column, and
// the column descriptors' list handles cleared. Always 0.
int32_t Mds_RrsLobAreaClose(CTL_DSC* ctl, MDS_RRS_TBL* table, MDS_FEEDBACK* fb);
