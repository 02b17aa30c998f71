// The format of a row table: its size and carving, the header of a
// generated table, the column descriptors (Mds_RrsColFill) and the binding
// that completes a table (Mds_RrsBind: data-source entry, character set,
// key, LOB, special and index column arrays, an index taken as key).
//
// Generation (rrs_generate.cpp) builds a whole generated table here; the
// table ties build a tied one inside their statement or query node with
// Mds_RrsFmtBuild, which fills the header from the tie and then uses the
// same column fill and binding. Nothing here locks or touches the
// directory: the caller holds the definition for as long as it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mds/admin/tbl_ref.h"
#include "mds/directory/definition_block.h"
#include "mds/directory/mst_cache.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"
#include "spi/row_table.h"

namespace mds::rowtable {

// The writable zero bytes that the null vector and the null byte pointers
// of a row without null vector point at: readers find every column not
// null, and a writer that sets or clears a bit under a zero mask changes
// nothing. At least as long as the longest null vector.
uint8_t* SharedZeroArea();
constexpr std::size_t kSharedZeroBytes = 128;

// Column pointers a table needs: its key columns, LOB columns, category-16
// columns and the columns of each index (the slots with columns, while
// fewer than the index count were found).
std::size_t PointerCount(const DIR_TBLDEF& def);

// The parts of a generated row table, in the order they lie in its block.
struct GeneratedSizes {
  std::size_t pointers;  // the column-pointer arrays
  std::size_t columns;   // the column descriptors
  std::size_t lobArea;   // 0 without LOB columns or when left out
  std::size_t rowBuffer;
  std::size_t names;  // character set, schema, table and column names, each with a NUL
  std::size_t Total() const {
    return sizeof(MDS_RRS_TBL) + pointers + columns + lobArea + rowBuffer + names;
  }
};
GeneratedSizes SizeGenerated(const DIR_TBLDEF& def, const DIR_TBLMST& master,
                             std::size_t charsetLength, bool withLobArea);

// A new generated row table of `def` (a version of `master`) in the
// character set `charset`, for the reference `ref`: header filled, column
// descriptors filled (Mds_RrsColFill), not yet bound; the names it carries
// are copies in its own block, so it never points into the directory's
// caches. Null when the heap has no room. Free it with FreeGenerated.
MDS_RRS_TBL* NewGenerated(CTL_DSC* ctl, const DIR_TBLDEF& def, const DIR_TBLMST& master,
                          const MDS_EXT_TBLREF& ref, std::string_view charset, bool withLobArea);

// Clears the id word and frees the block; nothing for null.
void FreeGenerated(MDS_RRS_TBL* table);

}  // namespace mds::rowtable

// Fills one descriptor per column of `def` into `columns` (column order)
// for the row image at `rowBuf`. With `names` the column names are copied
// there one after another, each with a NUL, and the descriptors point at
// the copies; without, at the definition's names. Always 0.
int32_t Mds_RrsColFill(CTL_DSC* ctl, const DIR_TBLDEF* def, uint8_t* rowBuf, MDS_RRS_COL* columns,
                       char* names, MDS_FEEDBACK* fb);

// Completes `table` (header and descriptors filled, `pointerCount` column
// pointers of room behind its header): its data-source entry (looked up,
// not checked), its character set (the service's failure ends the binding
// with its code; UTF-8 adds MDS_RRS_FLG_UTF8), and, when the table has
// LOB, identity-key, key, index or category-16 columns, the column arrays
// and an index taken as key where the table allows one. 0 or the failure.
int32_t Mds_RrsBind(CTL_DSC* ctl, MDS_RRS_TBL* table, const DIR_TBLDEF* def, int32_t pointerCount,
                    MDS_FEEDBACK* fb);

struct SES_STBL_DSC;

// Fills a tied row table, which a statement or query builder reserved in
// its node (header, `pointerCount` column pointers behind it, the column
// descriptors `columns`), from the session table descriptor `tie` for the
// node's row buffer `rowBuffer`, binds it and notes it live; the node
// forgets it (ForgetLive) when it is released. Defined with the table
// ties; declared here, where the rest of a row table's format lives. 0;
// 10; Mds_RrsBind's and NoteLive's codes.
int32_t Mds_RrsFmtBuild(CTL_DSC* ctl, const SES_STBL_DSC* tie, uint8_t* rowBuffer,
                        MDS_RRS_TBL* table, MDS_RRS_COL* columns, int32_t pointerCount,
                        MDS_FEEDBACK* fb);

namespace mds::rowtable {
struct LiveNote;
// Mds_RrsFmtBuild with the table's live note in `note` (NoteLiveAt), which
// the node keeps in its block: nothing is allocated. 0; 10; Mds_RrsBind's
// codes.
int32_t FillTiedTable(CTL_DSC* ctl, const SES_STBL_DSC* tie, uint8_t* rowBuffer,
                      MDS_RRS_TBL* table, MDS_RRS_COL* columns, int32_t pointerCount,
                      LiveNote* note, MDS_FEEDBACK* fb);
}  // namespace mds::rowtable
