// The lookups every request on a table makes: the table master of a table
// key (from the master cache, else from dm00.mds into the cache), and the
// definition of one version (from the master's list of loaded
// definitions, else from dv00.mds).
//
// A definition read on demand is linked into its master's list and lives
// there, like the definitions created in this instance, until its version
// is dropped or the directory closes: describe results, row tables and
// session ties may hold it for as long as the version exists. A block read
// from its definition record alone (a drop's fallback for damaged parts) is
// never linked: nobody else may take it for a whole definition.
//
// The caller holds the table's lock (the administration frame takes it).
// Lists are searched and changed under the directory mutex.
#pragma once

#include <cstdint>

#include "mds/admin/adm_frame.h"  // IsRetryableConflict, for the lookups' answers
#include "mds/admin/tbl_key.h"
#include "mds/directory/definition_block.h"
#include "mds/directory/mst_cache.h"
#include "mds/instance/ctl_dsc.h"
#include "spi/mds_feedback.h"

namespace mds::admin {

// The master of `key` into `*master` (null when none): 0; 1 with WCode 1
// (no such table); 1 with WCode 402 (the existence test met a lock
// conflict) or 403 (the read did); the directory's failures.
int32_t FindMaster(CTL_DSC* ctl, SPC_TXN* txn, const MDS_TBL_KEY& key, const SPC_LOCKNAME& digest,
                   DIR_TBLMST** master, MDS_FEEDBACK* fb);

// The definition of `version` of `master` into `*def`: 0; 235 when the
// master has no such version or its record is missing; 1 with WCode 403
// (the read met a lock conflict); the read's failures (150 and 156 for
// damaged part records among them).
int32_t FindDefinition(CTL_DSC* ctl, SPC_TXN* txn, DIR_TBLMST* master, uint8_t version,
                       DIR_TBLDEF** def, MDS_FEEDBACK* fb);

// The definition record of `version` alone, in a head-only block of the
// caller's (free it with FreeDefinition), linked nowhere: 0; 235; 1 with
// WCode 403; the read's failures.
int32_t ReadDefinitionOnly(CTL_DSC* ctl, SPC_TXN* txn, const DIR_TBLMST& master, uint8_t version,
                           DIR_TBLDEF** def, MDS_FEEDBACK* fb);

}  // namespace mds::admin
