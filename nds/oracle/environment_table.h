// The process-wide table of OCI environments, one per character set, and
// the one mutex that guards it: attachments and connections of several
// threads find, create, count and free entries under it.
//
// Entries 0 (UTF-8) and 1 (UTF-16BE) are created by the first Eds_Init and
// kept while any attachment lives; each attachment is counted. A later
// entry is created by the first connection in its character set and freed
// by an Eds_Term when no connection uses it, or by the last attachment's.
#pragma once

#include <cstdint>
#include <mutex>

#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {

struct EnvironmentTable {
  std::mutex mutex;
  EDL_ENV entries[kEnvironmentCapacity]{};  // guarded by mutex
  int32_t attachments = 0;                  // guarded by mutex
  uint32_t created = 0;                     // guarded by mutex
};

EnvironmentTable& Environments();

// Under the table's mutex: creates the environment of `entry` in the
// character set `csid` with its error handle. 0, or 1000 with `lastCode`
// set and what was made freed; `errorHandleFailed` tells which call failed.
int32_t CreateEnvironment(EnvironmentTable& table, EDL_ENV& entry, ub2 csid, sword& lastCode,
                          bool& errorHandleFailed);

// Under the table's mutex: frees the entry's handles and clears it.
void FreeEnvironment(EDL_ENV& entry);

// Writes the client's number and name of a character set into its record
// and marks them filled.
void FillNative(MDS_SPI_ICSR* charset, ub2 csid, const char* name);

}  // namespace nds::oracle
