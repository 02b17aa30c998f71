// The Oracle back end's import table: the OCI calls it makes, filled at
// Eds_Init from the stand-in client libocs.so (linked by name, resolved at
// load). The table is process-wide, like the library's symbols it stands
// for; a test replaces entries to fail a call (SetImportPatch).
#pragma once

#include "nds/standin/oci/ocs.h"

namespace nds::oracle {

struct OciImports {
#define OCI_IMPORT_SLOT(name, args) decltype(&::ocs_##name) name;
  OCS_FUNCTIONS(OCI_IMPORT_SLOT)
#undef OCI_IMPORT_SLOT
  decltype(&::ocs_OCINlsCharSetNameToId) OCINlsCharSetNameToId;
};

OciImports& Imports();

// Fills the table from the client; then applies the installed patch.
void LoadImports();

// Test seam: a patch applied after every load (null: none). Returns the
// one it replaced.
using ImportPatch = void (*)(OciImports& calls);
ImportPatch SetImportPatch(ImportPatch patch);

}  // namespace nds::oracle
