// The opens of a database file's and a sequence's handle, for Ssm_DbOpen
// and Ssm_SeqOpen and for an instance's take-over of its files and
// sequences into an environment opened again after a break (env_book.h).
//
// Private to mds/storage.
#pragma once

#include <cstdint>

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage_blocks.h"
#include "spi/mds_feedback.h"

struct SPC_DSC;

namespace mds::storage {

// Opens `file` in the instance's environment handle as Ssm_DbOpen's
// caller flags say, without counting it or noting it in the book. A
// take-over opens a file that exists again: it creates none (but an
// anonymous work file, which comes back empty) and keeps the file's own
// mutex.
int32_t OpenFileHandle(CTL_DSC* ctl, SPC_DSC* spc, SPC_DBF* file, void* owner, uint32_t pageSize,
                       const char* directory, MDS_FEEDBACK* fb, uint32_t callerFlags,
                       bool takeOver);

// Opens `seq` (whose handle is null) in the instance's sequence file,
// creating it with its type's range when `create` says, without counting
// it or noting it in the book.
int32_t OpenSequenceHandle(CTL_DSC* ctl, SPC_DSC* spc, SPC_SEQ* seq, MDS_FEEDBACK* fb,
                           bool create);

}  // namespace mds::storage
