#include "nds/oracle/oci_imports.h"

#include <atomic>

namespace nds::oracle {
namespace {

OciImports table{};
std::atomic<ImportPatch> patch{nullptr};

}  // namespace

OciImports& Imports() { return table; }

void LoadImports() {
  OciImports loaded{};
#define OCI_IMPORT_FILL(name, args) loaded.name = &::ocs_##name;
  OCS_FUNCTIONS(OCI_IMPORT_FILL)
#undef OCI_IMPORT_FILL
  loaded.OCINlsCharSetNameToId = &::ocs_OCINlsCharSetNameToId;
  if (const ImportPatch apply = patch.load(); apply != nullptr) apply(loaded);
  table = loaded;
}

ImportPatch SetImportPatch(ImportPatch replacement) { return patch.exchange(replacement); }

}  // namespace nds::oracle
