// What an open that recovers looks at before the recovery and after one
// that failed, so that it never answers 0 over committed work the
// recovery would drop, and a failure names what is wrong.
//
// The library's recovery reads the newest log file from its start and
// takes the first record it cannot read as the end of the log: a torn
// last write, as a crash leaves, is dropped, and so, silently, is every
// whole record after damage in the middle of the log. Before the
// recovery, the log's end is asked of a throwaway handle that only reads
// the log, and the bytes after it are searched for whole records, linked
// to each other as the library writes them (each record's header holds
// its length and the offset of the record before it): a torn last write
// leaves none; damage leaves the records after it. A page of the store's
// files in the location records the log position of its last change: one
// past the log's end, or in a log file that is not there, tells of log
// records lost (a page reaches the disk only after its log record). The
// first pages are looked at, and every page when no log file is left.
//
// After a recovery that failed, the library's messages and the store's
// files tell why: a disk with no space left, or a store file whose first
// page is damaged.
//
// Private to mds/storage: OpenEnvironment calls both when it recovers,
// when nobody else uses the location.
#pragma once

#include <db.h>

#include <cstdint>
#include <string>

#include "mds/storage/env_password.h"
#include "mds/storage/env_settings.h"
#include "spi/mds_feedback.h"

namespace mds::storage {

struct LostLog {
  // kUnread: the log's end could not be learnt (no memory, say), so
  // nothing may be recovered.
  enum class Kind : uint8_t { kNone, kDamaged, kMissing, kUnread };
  Kind kind = Kind::kNone;
  uint32_t logFile = 0;  // its number
  uint32_t offset = 0;   // kDamaged: where the library stops reading it
  std::string neededBy;  // kMissing: a store file whose pages it wrote
  int error = 0;         // kUnread: the library's code
};

// The log of `location` before a recovery (the handle made as
// OpenEnvironment makes its own, with `password` or `passwordFrom`).
// kNone also when the password does not open the log: the recovery
// answers that itself.
LostLog FindLostLog(const EnvSettings& settings, const char* location,
                    const EnvPassword* password, DB_ENV* passwordFrom);

// Refuses the open over a lost log: MDS_RET_SSM_ENVOPN with the log
// file's name as the detail, and in IntTxt what is wrong with it.
int32_t RefuseLostLog(const LostLog& lost, MDS_FEEDBACK* fb);

// After a recovery of `location` that failed and whose failure `fb`
// holds (MDS_RET_SSM_ENVOPN): the reason in its place where the library's
// messages or the store's files tell one.
void ExplainFailedRecovery(const char* location, MDS_FEEDBACK* fb);

}  // namespace mds::storage
