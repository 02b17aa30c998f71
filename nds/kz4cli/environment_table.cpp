#include "nds/kz4cli/environment_table.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "nds/cli/eds_answer.h"
#include "nds/framework/nds_return_codes.h"

namespace nds::kz4cli {
namespace {

using cli::Answer;
using cli::CliSucceeded;

constexpr const char* kNoEntry = "EDL HVM ENV";

bool SameCodePage(const MDS_SPI_ICSR* a, const MDS_SPI_ICSR* b) {
  return a == b || a->Ccsid == b->Ccsid;
}

// The entry a connection in `charset` uses, claimed for that set when it
// was free; null when none is left or an older client's one entry serves
// another code page.
EDL_ENV* ChooseEntry(EnvironmentTable& table, EDL_GBL_DSC* gbl, MDS_SPI_ICSR* charset) {
  if ((gbl->flags & kGblEnvironmentPerCharset) != 0) {
    EDL_ENV* free = nullptr;
    for (EDL_ENV& entry : table.entries) {
      if (entry.charset == charset) return &entry;
      if (entry.charset == nullptr && free == nullptr) free = &entry;
    }
    if (free != nullptr) free->charset = charset;
    return free;
  }
  EDL_ENV& only = table.entries[0];
  if (only.charset == nullptr) {
    std::snprintf(gbl->assignment, sizeof gbl->assignment, "%s=%d", kCodePageVariable,
                  charset->Ccsid);
    setenv(kCodePageVariable, std::to_string(charset->Ccsid).c_str(), 1);
    only.charset = charset;
    return &only;
  }
  return SameCodePage(only.charset, charset) ? &only : nullptr;
}

// Allocates the entry's environment with ODBC 3 behaviour and output
// strings without a terminator. 0, or the code answered with the handle
// freed.
int32_t AllocateEnvironment(EDL_ENV& entry, NDS_FEEDBACK* fb) {
  const cli::CliImports& call = Imports().calls;
  if (!CliSucceeded(call.SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &entry.environment))) {
    entry.environment = SQL_NULL_HENV;
    return Answer(fb, NDS_RET_EDS_ENVACQ);
  }
  const char* item = nullptr;
  if (!CliSucceeded(call.SQLSetEnvAttr(entry.environment, KZS_ATTR_ODBC_VERSION,
                                       reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 4))) {
    item = "ODBC_VERSION";
  } else if (!CliSucceeded(call.SQLSetEnvAttr(entry.environment, KZS_ATTR_OUTPUT_NTS,
                                              reinterpret_cast<SQLPOINTER>(0), 4))) {
    item = "NULL_TERM_STR";
  }
  if (item != nullptr) {
    // Not kept half set up: the next connection allocates it afresh.
    call.SQLFreeHandle(SQL_HANDLE_ENV, entry.environment);
    entry.environment = SQL_NULL_HENV;
    return Answer(fb, NDS_RET_EDS_ENVSET, item);
  }
  return NDS_RET_OK;
}

// Lowers the entry's use count; an entry that was claimed and never
// allocated is free again.
void Unuse(EDL_ENV& entry) {
  --entry.useCount;
  if (entry.useCount <= 0 && (entry.flags & kEnvAllocated) == 0) entry = EDL_ENV{};
}

}  // namespace

EnvironmentTable& Environments() {
  static EnvironmentTable table;
  return table;
}

int32_t AcquireEnvironment(EDL_GBL_DSC* gbl, EDL_CON_DSC* con, MDS_SPI_ICSR* charset,
                           NDS_FEEDBACK* fb) {
  EnvironmentTable& table = Environments();
  std::lock_guard lock(table.mutex);
  if ((gbl->flags & kGblEnvironmentPerCharset) != 0) con->flags |= kConEnvironmentPerCharset;
  EDL_ENV* entry = ChooseEntry(table, gbl, charset);
  if (entry == nullptr) return Answer(fb, NDS_RET_EDLMAXENV, kNoEntry);
  ++entry->useCount;
  if ((entry->flags & kEnvAllocated) == 0) {
    const int32_t rc = AllocateEnvironment(*entry, fb);
    if (rc != NDS_RET_OK) {
      Unuse(*entry);
      return rc;
    }
    ++gbl->environmentCount;
    entry->flags |= kEnvAllocated;
  }
  con->environment = entry;
  return NDS_RET_OK;
}

void ReleaseEnvironment(EDL_CON_DSC* con) {
  if (con->environment == nullptr) return;
  EnvironmentTable& table = Environments();
  std::lock_guard lock(table.mutex);
  Unuse(*con->environment);
  con->environment = nullptr;
}

}  // namespace nds::kz4cli
