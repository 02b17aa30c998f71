// Bringing cache entries up to the directory's change counter: what a
// process does with the entries another process may have changed since it
// last looked (dir_state.h).
//
// A lookup reads the counter under the lock it takes on a table or a
// container and hands it here with the cached entry; an entry last found
// current at an older counter is read again, and what moved is reloaded:
//   - a table master: its record; definitions of versions that are gone
//     leave the cache, a definition whose records changed is replaced by
//     the stored one, and the table-set entries that hang on the table's
//     definitions leave the container lists, to be read again when next
//     used; a master whose record is gone leaves the cache with all that;
//   - a container: its record; one that is gone, or was dropped and made
//     again, leaves the cache (with its table-set entries) or is replaced,
//     and its table-set entries leave the container's list.
// Entries in use by a tie of this process (a table set open) are never
// taken away: the tie's lock keeps other processes from changing them.
//
// Callers: the table lookup (mds/admin/tbl_lookup.h), the container lookup
// (mds/admin/ctn_lookup.h), the table-set load. Each takes the instance
// mutex and the directory mutex, in that order, around the changes.
#pragma once

#include <cstdint>

#include "mds/directory/ctn_cache.h"
#include "mds/directory/definition_block.h"
#include "mds/directory/mst_cache.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

// 0: `master` is current as of `now`; 1 with WCode 1: its record is gone
// and the entry has left the cache (freed: the caller must not use it); 1
// with WCode 480 on a lock conflict; the reads' failures. With `keepRows`
// (a walk over a container's table-set list) the row entries stay on their
// lists, hanging on the definition that replaced theirs (or none).
int32_t Dir_MstRefresh(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* master, uint64_t now,
                       MDS_FEEDBACK* fb, bool keepRows = false);

// 0 with `*entry` current as of `now` (possibly a new entry in place of
// the old, which is then freed); 1 with WCode 1 when the container is gone
// (`*entry` null); 1 with WCode 480; the reads' failures.
int32_t Dir_CtnRefresh(CTL_DSC* ctl, SPC_TXN* txn, DIR_CTNDEF** entry, uint64_t now,
                       MDS_FEEDBACK* fb);

namespace mds::directory {

// Whether two definition blocks hold the same records (the mark of a part
// that is a block of its own aside).
bool SameDefinition(const DIR_TBLDEF& a, const DIR_TBLDEF& b);

// Marks every cache entry current as of `counter`: the open, right after
// it has loaded the caches.
void MarkCachesCurrent(DIR_DSC* dir, uint64_t counter);

}  // namespace mds::directory
