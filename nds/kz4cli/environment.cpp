// Eds_Init and Eds_Term: the client version probe and the attachment's
// share of the process-wide environment table.
//
// Several attachments share the table: Eds_Init counts the attachment;
// Eds_Term frees only the environments no connection uses, and the last
// attachment's frees the rest. (An Eds_Term that freed every entry would
// pull the environments from under another attachment's connections.)
#include <array>

#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/kz4cli/client_version.h"
#include "nds/kz4cli/environment_table.h"
#include "nds/kz4cli/kz4cli_blocks.h"
#include "nds/kz4cli/kzs_imports.h"

namespace nds::kz4cli {
namespace {

// The attachment's EDS property word under a per-character-set client.
constexpr uint32_t kPropSingleEnvironment = 0x1;
constexpr uint32_t kPropEnvironmentPerCharset = 0x2;

// The client's version; 0.0.0 (the older path) when the probe fails.
ClientVersion ProbeVersion(const Kz4Imports& call) {
  std::array<char, kVersionBufferSize> text{};
  SQLSMALLINT length = 0;
  if (!cli::CliSucceeded(call.SQLGetInfo(SQL_NULL_HDBC, KZS_INFO_CLIENT_VERSION, text.data(),
                                         static_cast<SQLSMALLINT>(text.size()), &length))) {
    return {};
  }
  return ParseClientVersion(text, length);
}

void FreeEntry(EDL_ENV& entry) {
  if (entry.environment != SQL_NULL_HENV) {
    Imports().calls.SQLFreeHandle(SQL_HANDLE_ENV, entry.environment);
  }
  entry = EDL_ENV{};
}

}  // namespace
}  // namespace nds::kz4cli

extern "C" int32_t Eds_Init(NDS_CTL_DSC* ctl, NDS_FEEDBACK* /*fb*/, uint32_t /*flags*/) {
  using namespace nds::kz4cli;
  EnvironmentTable& table = Environments();
  std::lock_guard lock(table.mutex);
  LoadImports();
  EDL_GBL_DSC* gbl = GlobalOf(ctl);
  gbl->FMTID = kGblId;
  gbl->capacity = kEnvironmentCapacity;
  gbl->table = table.entries;
  ++table.attachments;

  const ClientVersion version = ProbeVersion(Imports());
  gbl->version = version.version;
  gbl->release = version.release;
  gbl->modification = version.modification;
  if (version.HasEnvironmentPerCharset()) {
    gbl->flags |= kGblEnvironmentPerCharset;
    ctl->AttHdl.EdsProp = (ctl->AttHdl.EdsProp & ~kPropSingleEnvironment) |
                          kPropEnvironmentPerCharset;
  }
  // It neither fails nor writes the feedback record.
  return NDS_RET_OK;
}

extern "C" int32_t Eds_Term(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::kz4cli;
  EnvironmentTable& table = Environments();
  std::lock_guard lock(table.mutex);
  EDL_GBL_DSC* gbl = GlobalOf(ctl);
  if (gbl->FMTID == kGblId) {
    const bool last = --table.attachments == 0;
    for (EDL_ENV& entry : table.entries) {
      if (last || entry.useCount <= 0) FreeEntry(entry);
    }
  }
  *gbl = EDL_GBL_DSC{};
  return nds::cli::Answer(fb, NDS_RET_OK);
}
