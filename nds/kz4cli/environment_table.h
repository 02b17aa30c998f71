// The process-wide table of KZ4 client environments and the one mutex of
// the driver library that guards it, the attachments' global flags and the
// process's "KZ4CODEPAGE" setting: attachments and connections of several
// threads find, allocate, count and free entries under it.
//
// A client above level 9.7.2 takes one environment per client character
// set (the client code page is a connection attribute); an older one reads
// its code page from the process environment when an environment is
// allocated, so the process has one environment, in the first connection's
// code page, and a connection in another code page is refused (its texts
// and values would be read in the wrong one).
//
// Entries are allocated by the first connection that needs them and freed
// by an Eds_Term when no connection uses them, or by the last attachment's.
#pragma once

#include <cstdint>
#include <mutex>

#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"

namespace nds::kz4cli {

struct EnvironmentTable {
  std::mutex mutex;
  EDL_ENV entries[kEnvironmentCapacity]{};  // guarded by mutex
  int32_t attachments = 0;                  // guarded by mutex
};

EnvironmentTable& Environments();

// The process variable of an older client's code page.
inline constexpr const char* kCodePageVariable = "KZ4CODEPAGE";

// Chooses, claims and (when new) allocates the environment entry of a
// connection in `charset`, and keeps it in `con`; sets the connection's
// flag 0x1 under a per-character-set client. Takes the mutex. 0, or 120
// "EDL HVM ENV", 1000, 1001 "ODBC_VERSION" / "NULL_TERM_STR" answered into
// `fb` with the entry given back (a handle allocated here freed).
int32_t AcquireEnvironment(EDL_GBL_DSC* gbl, EDL_CON_DSC* con, MDS_SPI_ICSR* charset,
                           NDS_FEEDBACK* fb);

// Lowers the use count of the connection's entry and forgets it. Takes the
// mutex. The environment stays allocated until Eds_Term.
void ReleaseEnvironment(EDL_CON_DSC* con);

}  // namespace nds::kz4cli
