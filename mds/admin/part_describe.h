// The key and index descriptions (MDS_MTKEY, MDS_MTIDX) filled from a table
// definition's key and index parts, for the key and index describe requests
// and for the table description that embeds them.
//
// A description's name points at a NUL-terminated copy that the caller
// places in the same heap block as the description (nameCopy, with room
// for the name's length + 1 bytes), so the block outlives the part it was
// filled from. Pure functions on caller memory; no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mds/admin/dsc_blocks.h"
#include "mds/directory/definition_block.h"
#include "spi/mds_feedback.h"

struct CTL_DSC;

extern "C" {

// Fills `description` (zeroed by the caller, whose owner word it leaves as
// it is) from the key part `key` of table `tId`, and copies the name to
// `nameCopy`. Returns 0.
int32_t Mds_MtkeyFill(CTL_DSC* ctl, MDS_MTKEY* description, const DIR_TBLKEY* key, uint16_t tId,
                      char* nameCopy, MDS_FEEDBACK* fb, uint32_t flags);

// The same for the index part `index`.
int32_t Mds_MtidxFill(CTL_DSC* ctl, MDS_MTIDX* description, const DIR_TBLIDX* index, uint16_t tId,
                      char* nameCopy, MDS_FEEDBACK* fb, uint32_t flags);

}  // extern "C"

namespace mds::admin {

// Bytes the name copy of a part takes.
inline std::size_t NameCopyBytes(const DIR_TBLKEY& key) { return std::size_t{key.nameLength} + 1; }
inline std::size_t NameCopyBytes(const DIR_TBLIDX& index) { return std::size_t{index.nameLength} + 1; }

// A description of its own: one heap block (the description, then its
// name), owner `ctl`, for the caller to free(); null when the heap has no
// room (the caller answers 800 "MDS_MTKEY" / "MDS_MTIDX").
MDS_MTKEY* NewKeyDescription(CTL_DSC* ctl, const DIR_TBLKEY& key, uint16_t tId);
MDS_MTIDX* NewIndexDescription(CTL_DSC* ctl, const DIR_TBLIDX& index, uint16_t tId);

}  // namespace mds::admin
