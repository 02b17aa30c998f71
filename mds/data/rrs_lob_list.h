// Row-table LOB lists: two per LOB column of a generated row table, made
// when the table's LOB list area opens (mds/rowtable/rrs_lob_area.h) and
// freed when it closes. Their segments go into the area's in-memory
// record-number file, plain, under ids the area counts from 1; the file
// goes with the row table. A row-table list belongs to one caller at a
// time: no busy clock, no mutex.
#pragma once

#include <cstdint>

#include "mds/data/lob_list.h"
#include "mds/rowtable/rrs_lob_area.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/fmtid.h"

constexpr FMTID RRS_LOBT_DSC_FMTID = 0x07050000;

struct RRS_LOBT_DSC {
  uint32_t FMTID;       // RRS_LOBT_DSC_FMTID
  CTL_DSC* instance;
  RRS_LOB_AREA* area;
  RRS_LOBT_DSC* twin;
  MDS_RRS_COL* column;
  uint16_t columnIndex;
  uint16_t lobColumnIndex;
  uint16_t columnNumber;
  mds::data::LobListCore core;
};

// Option of Mds_RrsLobOpen: a first list (type 2), else a second (type 3).
constexpr uint32_t MDS_RRSLOB_TYPE_FIRST = 0x20000000;

// Makes a row-table list of `column` of `table`, its handle into *handle.
// 0; 800 ("RRS_LOBT_DSC"); the token service's code.
int32_t Mds_RrsLobOpen(CTL_DSC* ctl, MDS_RRS_TBL* table, MDS_RRS_COL* column,
                       MDS_STBL_LOBL** handle, MDS_FEEDBACK* fb, uint32_t options);
// Ends the list of `handle`: its id word and token go, its block is freed.
int32_t Mds_RrsLobFree(MDS_STBL_LOBL* handle, MDS_FEEDBACK* fb);

// The row-table list a handle belongs to, or null.
RRS_LOBT_DSC* RrsLobListOf(MDS_STBL_LOBL* handle);

// The segment operations of a row-table list: put the first `bytes` of
// `source` under the area's next id (into the list's current segment id),
// get the current id into the data or the directory buffer, delete `id`.
int32_t Mds_RrsLobSegPut(RRS_LOBT_DSC* list, const uint8_t* source, uint32_t bytes,
                         MDS_FEEDBACK* fb);
int32_t Mds_RrsLobSegGet(RRS_LOBT_DSC* list, bool directory, uint32_t* length,
                         MDS_FEEDBACK* fb);
int32_t Mds_RrsLobSegDel(RRS_LOBT_DSC* list, uint32_t id, MDS_FEEDBACK* fb);
