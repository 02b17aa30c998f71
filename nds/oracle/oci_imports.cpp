#include "nds/oracle/oci_imports.h"

#include <atomic>
#include <cstring>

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
  // A later attachment's load finds the table as it is: it writes nothing
  // that another thread's connection may be reading.
  if (std::memcmp(&table, &loaded, sizeof loaded) != 0) table = loaded;
}

ImportPatch SetImportPatch(ImportPatch replacement) { return patch.exchange(replacement); }

}  // namespace nds::oracle
