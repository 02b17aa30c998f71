// The outcome of a commit that a break of its shared environment cut
// short.
//
// A commit can fail after its record went out to the log: a process that
// dies inside its log write, with another process's commit record among
// its bytes, breaks the environment, and the committer's wait for that
// write answers DB_RUNRECOVERY although the record is in the file; the
// recovery then commits the transaction. Answered as failed, such a unit
// would be stored all the same, and a caller that does it again would
// store it twice. So a failed commit on a shared environment that broke
// waits for the environment to be opened again and looks in its log for
// the commit record, where the library's commit token says it was put
// (berkeley_db_failed_commit_token.patch): the unit committed exactly when
// the recovered log holds that record.
//
// Private to mds/storage; safe from any number of threads.
#pragma once

#include <db.h>

#include <cstdint>

#include "mds/storage/spc_dsc.h"

namespace mds::storage {

// What a top-level commit on a shared environment notes before it calls the
// library: the transaction's id and the token the library fills with the
// place of its commit record.
struct CommitPlace {
  DB_TXN_TOKEN token{};
  uint32_t txnId = 0;
};

// True when the token names a place in the log (the commit record got one).
bool HasPlace(const CommitPlace& place);

// True when `env` (opened again under recovery) holds the commit record
// `place` names: a commit record of the same transaction, written by the
// environment the token came from. False for anything else at that place,
// or nothing there.
bool LogHoldsCommit(DB_ENV* env, const CommitPlace& place);

// For a commit of `spc`'s shared environment, begun in `generation`, that
// failed once the environment broke: waits, within a bound, for the
// environment to be opened again and answers whether its log holds the
// commit. False when it was not opened again in time: a failure the caller
// cannot tell from a commit that never reached the log.
bool CommitSurvivedTheBreak(SPC_DSC* spc, uint32_t generation, const CommitPlace& place);

}  // namespace mds::storage
