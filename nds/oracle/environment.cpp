// Eds_Init and Eds_Term: the attachment's share of the process-wide
// environment table.
//
// Several attachments share the table: Eds_Init creates environments 0
// (UTF-8) and 1 (UTF-16BE) only when they are absent and counts the
// attachment; Eds_Term frees only the environments no connection uses, and
// the last attachment's frees the rest. (An Eds_Init that created them
// again would leak the first pair; an Eds_Term that freed every one would
// pull the environments from under another attachment's connections.)
#include <cstring>

#include "nds/cli/eds_answer.h"
#include "nds/framework/eds_contract.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/oracle/environment_table.h"
#include "nds/oracle/oci_imports.h"
#include "nds/oracle/oracle_blocks.h"

namespace nds::oracle {
namespace {

struct StandardSet {
  int index;
  ub2 csid;
  const char* nativeName;
};
constexpr StandardSet kStandardSets[] = {{0, OCI_UTF8ID, "AL32UTF8"},
                                         {1, OCI_UTF16ID, "AL16UTF16"}};

}  // namespace

// Writes the client's number and name of a character set into its
// record, once for the process.
void FillNative(MDS_SPI_ICSR* charset, ub2 csid, const char* name) {
  charset->NativeCsid = csid;
  std::strncpy(charset->NativeName, name, SPI_ICU_NATIVE_SIZE - 1);
  charset->NativeName[SPI_ICU_NATIVE_SIZE - 1] = '\0';
  charset->FamilyFlags |= SPI_ICU_NATIVE_FILLED;
}

}  // namespace nds::oracle

extern "C" int32_t Eds_Init(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::oracle;
  using nds::cli::Answer;
  EnvironmentTable& table = Environments();
  std::lock_guard lock(table.mutex);
  LoadImports();
  EDL_GBL_DSC* gbl = GlobalOf(ctl);
  gbl->FMTID = kGblId;
  gbl->capacity = kEnvironmentCapacity;
  gbl->table = table.entries;
  ++table.attachments;

  MDS_SPI_DSC* vector = ctl->pSpiDsc;
  for (const StandardSet& set : kStandardSets) {
    EDL_ENV& entry = table.entries[set.index];
    if (entry.charset != nullptr) continue;
    bool errorHandleFailed = false;
    if (CreateEnvironment(table, entry, set.csid, gbl->lastCode, errorHandleFailed) !=
        NDS_RET_OK) {
      gbl->created = table.created;
      return errorHandleFailed ? Answer(fb, NDS_RET_EDS_STMACQ, "ERR Hdl")
                               : Answer(fb, NDS_RET_EDS_ENVACQ);
    }
    entry.charset = set.index == 0 ? vector->pCsUtf8 : vector->pCsUtf16BE;
    entry.useCount = 1;  // the attachments' reference
    FillNative(entry.charset, set.csid, set.nativeName);
  }
  gbl->created = table.created;
  return Answer(fb, NDS_RET_OK);
}

extern "C" int32_t Eds_Term(NDS_CTL_DSC* ctl, NDS_FEEDBACK* fb, uint32_t /*flags*/) {
  using namespace nds::oracle;
  EnvironmentTable& table = Environments();
  std::lock_guard lock(table.mutex);
  EDL_GBL_DSC* gbl = GlobalOf(ctl);
  if (gbl->FMTID == kGblId) {
    const bool last = --table.attachments == 0;
    for (int index = 0; index < kEnvironmentCapacity; ++index) {
      EDL_ENV& entry = table.entries[index];
      if (entry.charset == nullptr) continue;
      // Entries 0 and 1 serve every attachment; a later one is free to go
      // when no connection uses it.
      if (last || (index >= 2 && entry.useCount <= 0)) FreeEnvironment(entry);
    }
    if (last) table.created = 0;
  }
  gbl->FMTID = 0;
  gbl->created = 0;
  return nds::cli::Answer(fb, NDS_RET_OK);
}
