// The instance flags a start derives from its URI: the effective mode, the
// bits of the flags word, and the URI bits of the second flag word.
//
// Caller: MDS_Initialize, right after the URI parse and before anything
// opens, so every later step (environment settings, locks, files) reads its
// choices from the flags alone. A pure function of the parsed URI bytes.
#pragma once

#include "mds/storage/ctl_dsc.h"

namespace mds::instance {

// Sets the effective mode (mdscre= when given, else mdsacc=) and ORs the
// bits into `flags` and `flags2`. Transactions are the rule for an instance
// that is not virtual; txn= under jspec= asks for none.
void DeriveInstanceFlags(CTL_DSC& ctl);

}  // namespace mds::instance
