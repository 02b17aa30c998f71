// Mds_CtsPartCreate: one part file of a table set with its part entry.
#include "mds/admin/cts_files.h"
#include "mds/directory/ctn_cache.h"
#include "mds/directory/dir_list.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

int32_t Mds_CtsPartCreate(CTL_DSC* ctl, DIR_CTSDEF* row, const DIR_TBLDEF* def,
                          const DIR_TBLIDX* index, uint8_t kind, const char* directory,
                          uint16_t directoryLength, MDS_FEEDBACK* fb, RemovalList* made) {
  constexpr std::string_view kItem = "DIR_CTSDEF-Part";
  // Only part kinds are accepted, and an index part needs its index definition; a row kind is
  // refused.
  const bool knownKind = kind == kTableSetLob || kind == kTableSetPrimaryKey ||
                         (kind == kTableSetIndex && index != nullptr);
  if (row == nullptr || def == nullptr || made == nullptr || !knownKind ||
      (kind == kTableSetPrimaryKey && def->keyPart == nullptr)) {
    return spi::Report(fb, MDS_RET_FAIL);
  }
  std::string_view where(directory != nullptr ? directory : "", directoryLength);
  // An empty directory falls back to the container's location. Without a container there is no
  // location, so the call fails.
  if (where.empty()) {
    if (row->container == nullptr) return spi::Report(fb, MDS_RET_FAIL);
    where = row->container->Location();
  }

  const TableSetFilePlan plan =
      PlanOfFile(ctl, RowKeyView(row->key, kTableSetKeyLength), row->options, kind, *def, index);
  // The part takes the row's character set and the chosen directory.
  DIR_CTSDEF* part = NewFileEntry(plan, row->Charset(), where);
  if (part == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, kItem);
  // If the make fails, the unlinked entry is freed here. Anything already recorded on made is left
  // for the request to remove.
  if (int32_t rc = MakeTableSetFile(ctl, part, plan.openFlags, made, fb, kItem)) {
    FreeTableSetEntry(part);
    return rc;
  }
  // Linked once its file is made, so a failure leaves the list as it was.
  LinkTail(row->parts, part);
  return MDS_RET_OK;
}
