// The definition of a new table version, built from a table-create input:
// the checks that need no directory (native types, primary key, indexes),
// then, in each attempt of the create request, the definition block with
// its column records, key part and index parts, and the layout written back
// into the input.
//
// Called by the table create request only. The draft is sized once, before
// the administration transaction; the block it sizes is allocated once and
// filled again in every attempt, since each attempt draws its own table
// number. Nothing here touches the directory.
#pragma once

#include <cstdint>

#include "mds/admin/idx_define.h"
#include "mds/admin/inp_tatt.h"
#include "mds/admin/pkd_define.h"
#include "mds/directory/definition_block.h"
#include "mds/registry/ndt_lookup.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

namespace mds::admin {

// The table number layout-only mode lays a table out with; never drawn.
constexpr uint16_t kLayoutOnlyTableNumber = 32613;

// The place among a definition's four further counters (DIR_TBLDEF_FIELDS::
// counts) that holds its number of row groups; the other three are kept as
// they are.
constexpr std::size_t kCountRowGroups = 3;

// What the checks of a create input found; the work of one request.
struct TableDraft {
  MDS_INP_TATT* input = nullptr;
  MDS_NDT_LOOKUP lookup{};      // counts and the column-record area
  bool hasKey = false;
  MDS_PKD_REQUEST key{};
  bool hasIndexes = false;
  MDS_IDX_REQUEST indexes{};
  DIR_TBLDEF_FIELDS sizes{};    // the block's counts, area sizes and part flags
};

// Runs the native type lookup over the columns of `input` (its entry checks
// passed) against `catalogue`, clears the key and index marks a former
// create left on them, checks the primary key and the indexes, and sizes
// the definition. Adds 0x400 to the input's options for a unique index. 0,
// or the failing check's code with its detail (225..232, 238..242 "tcol[n]";
// 250..260; 270..281). A draft stays valid while the input does.
int32_t DraftTable(MDS_CTL_HDL* hdl, MDS_INP_TATT* input, const MDS_NDTCAT* catalogue,
                   TableDraft* draft, MDS_FEEDBACK* fb);

// A zeroed block sized by the draft, or null when the heap has no room.
DIR_TBLDEF* NewDraftDefinition(const TableDraft& draft);

// Fills `def` (from NewDraftDefinition, linked nowhere; whatever a former
// attempt wrote is cleared) as table number `table` of the instance, and
// writes the layout, the table number and the key lengths back into the
// input. 0, or the row layout's 243 with its detail, or a key layout
// failure.
int32_t FillDefinition(CTL_DSC* ctl, TableDraft& draft, uint16_t table, DIR_TBLDEF* def,
                       MDS_FEEDBACK* fb);

}  // namespace mds::admin
