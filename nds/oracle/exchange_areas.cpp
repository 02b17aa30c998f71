/*
 * Allocates and frees each statement's per-column exchange areas: one ExchangeAreas holding three
 * zeroed arrays sized to the row table's column count, with each slot pointing at its column. If
 * any allocation fails, ReleaseAreas undoes it, since it tolerates null arrays, so a caller gets
 * either a complete set or null.
 */
#include "nds/oracle/exchange_areas.h"

#include <initializer_list>
#include <new>

#include "nds/oracle/oci_imports.h"

namespace nds::oracle {

ExchangeAreas* MakeAreas(MDS_RRS_TBL* table) {
  // A null table gives zero-length arrays, and the loop below then never touches the table.
  const uint16_t count = table != nullptr ? table->vcolCnt : 0;
  auto* areas = new (std::nothrow) ExchangeAreas{count, nullptr, nullptr, nullptr};
  if (areas == nullptr) return nullptr;
  areas->primary = new (std::nothrow) BindArea[count]();
  areas->alternate = new (std::nothrow) BindArea[count]();
  areas->define = new (std::nothrow) DefineArea[count]();
  if (areas->primary == nullptr || areas->alternate == nullptr || areas->define == nullptr) {
    ReleaseAreas(areas);
    return nullptr;
  }
  for (uint16_t i = 0; i < count; ++i) {
    MDS_RRS_COL* col = &table->vcolSet[i];
    areas->primary[i].column = col;
    areas->alternate[i].column = col;
    areas->define[i].column = col;
  }
  return areas;
}

void ReleaseAreas(ExchangeAreas* areas) {
  if (areas == nullptr) return;
  const OciImports& call = Imports();
  for (uint16_t i = 0; i < areas->count; ++i) {
    // After a failed allocation some arrays are null while count is not, so their locator slots
    // are skipped.
    for (OCILobLocator** locator :
         {areas->primary != nullptr ? &areas->primary[i].locator : nullptr,
          areas->alternate != nullptr ? &areas->alternate[i].locator : nullptr,
          areas->define != nullptr ? &areas->define[i].locator : nullptr}) {
      if (locator == nullptr || *locator == nullptr) continue;
      call.OCIDescriptorFree(*locator, OCI_DTYPE_LOB);
      *locator = nullptr;
    }
  }
  delete[] areas->primary;
  delete[] areas->alternate;
  delete[] areas->define;
  delete areas;
}

}  // namespace nds::oracle
