// AdmLstCtsTbl and AdmLstCtsCtn: the table sets of one table version or of
// one container, under its lock in intent-read mode.
#include <vector>

#include "mds/admin/adm_lists.h"
#include "mds/admin/ctn_lookup.h"
#include "mds/admin/cts_load.h"
#include "mds/admin/list_block.h"
#include "mds/admin/tbl_lookup.h"
#include "mds/directory/cts_records.h"
#include "mds/directory/dir_list.h"
#include "mds/directory/dir_mutex.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

// What one entry is written from. A table set whose definition is gone
// has no master: its entry has empty names and version 0.
struct Listed {
  // The table-set record; its container and charset are read for every entry, so it must not be
  // null.
  const DIR_CTSDEF* row;
  // Null when the definition is gone; SchemaOf and TableOf then give empty views.
  const DIR_TBLMST* master;
  uint8_t version;
};

std::string_view SchemaOf(const Listed& t) { return t.master ? t.master->Schema() : std::string_view(); }
std::string_view TableOf(const Listed& t) { return t.master ? t.master->Table() : std::string_view(); }

// Sums the four texts that NewTableSetList puts for each entry; it must name the same strings as
// the Put calls there, or the text area would be sized wrong.
std::size_t TextBytesOf(const Listed& t) {
  return TextBytes(t.row->container->Name()) + TextBytes(SchemaOf(t)) + TextBytes(TableOf(t)) +
         TextBytes(t.row->Charset());
}

// The list of `tableSets`, or null when the heap has no room.
MDS_LST_HDR* NewTableSetList(const std::vector<Listed>& tableSets) {
  std::size_t texts = 0;
  for (const Listed& t : tableSets) texts += TextBytesOf(t);
  MDS_LST_HDR* list = NewList(MDS_LST_CTS_FMTID, tableSets.size(), sizeof(MDS_LST_CTS), texts);
  if (list == nullptr) return nullptr;
  MDS_LST_CTS* entry = EntriesOf<MDS_LST_CTS>(list);
  TextArea area = TextsOf<MDS_LST_CTS>(list);
  for (const Listed& t : tableSets) {
    const DIR_CTNDEF& container = *t.row->container;
    entry->container = area.Put(container.Name());
    entry->schema = area.Put(SchemaOf(t));
    entry->table = area.Put(TableOf(t));
    entry->charset = area.Put(t.row->Charset());
    entry->containerLength = container.nameLength;
    // Taken from the view, so it is 0 without a master.
    entry->schemaLength = static_cast<uint16_t>(SchemaOf(t).size());
    entry->tableLength = static_cast<uint16_t>(TableOf(t).size());
    entry->charsetLength = t.row->charsetLength;
    // The first three words of the table set's key, most significant byte
    // first there.
    entry->containerNumber = spi::GetBE16(t.row->key);
    // Offsets 2 and 4 hold the second and third words.
    entry->dsWord = spi::GetBE16(t.row->key + 2);
    entry->tId = spi::GetBE16(t.row->key + 4);
    entry->version = t.version;
    ++entry;
  }
  return list;
}

class ListTableSetsOfTable final : public ListWork {
 public:
  ListTableSetsOfTable(const MDS_EXT_TBLREF* ref, MDS_LST_HDR** out) : ListWork(out), ref_(ref) {}

  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_TBLREF");
    return ListWork::Check(fb);
  }
  // The key is built from the same ref_ whose version Attempt later looks up.
  int32_t Prepare(AdminRequest& req) override { return BuildTableKey(req, ref_); }

  int32_t Attempt(AdminRequest& req) override {
    MDS_FEEDBACK* fb = req.fb();
    DIR_TBLMST* master = nullptr;
    DIR_TBLDEF* def = nullptr;
    // FindTableVersion fills master and def; a nonzero rc ends the request there.
    if (int32_t rc = FindTableVersion(req, ref_->version, &master, &def)) return rc;
    // One entry per assignment slot that is set, whatever the table-set
    // count says.
    std::vector<Listed> listed;
    std::vector<DIR_CTSDEF*> unlinked;  // read for this list alone
    int32_t rc = MDS_RET_OK;
    for (const auto& slot : def->fields.tableSets) {
      // An all-zero slot is unassigned and gives no entry.
      if (slot[0] == 0 && slot[1] == 0 && slot[2] == 0 && slot[3] == 0) continue;
      DIR_CTSDEF* row = nullptr;
      rc = Mds_CtsGet(req.ctl(), req.txn(), std::span<const uint8_t, 4>(slot, 4), def, &row, fb);
      if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
        // A slot without its table set: a failure, never a list that
        // leaves one out under a warning callers count as success.
        fb->WCode = 0;
        // WCode is cleared first so that the warning is not reported beside the failure.
        rc = spi::Fail(fb, MDS_RET_ADMCTSINFND);
      }
      // A failure stops the walk; rows already gathered still reach the freeing loop below.
      if (rc != MDS_RET_OK) break;
      // This is checked before the push: a row outside its container's chain was read for this
      // call and must be freed here.
      if (!IsLinked(row->container->tableSets, row)) unlinked.push_back(row);
      listed.push_back({row, master, def->fields.tableVersion});
    }
    // The list is built only when every set slot resolved, and it is built before the freeing,
    // since its texts are copied from the rows.
    if (rc == MDS_RET_OK && Keep(NewTableSetList(listed)) == nullptr) {
      rc = spi::Fail(fb, MDS_RET_SYS_MALLOC, "MDS_LST_HDR-CTS");
    }
    // This runs on success and on failure alike, once the list no longer needs the rows.
    for (DIR_CTSDEF* row : unlinked) FreeTableSet(row);
    return rc;
  }

 private:
  const MDS_EXT_TBLREF* ref_;
};

class ListTableSetsOfContainer final : public ListWork {
 public:
  ListTableSetsOfContainer(const MDS_EXT_CTNREF* ref, MDS_LST_HDR** out)
      : ListWork(out), ref_(ref) {}

  // A null reference is refused before the base class's own checks.
  int32_t Check(MDS_FEEDBACK* fb) override {
    if (ref_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_EXT_CTNREF");
    return ListWork::Check(fb);
  }
  int32_t Prepare(AdminRequest& req) override { return BuildContainerKey(req, ref_); }

  int32_t Attempt(AdminRequest& req) override {
    MDS_FEEDBACK* fb = req.fb();
    DIR_CTNDEF* container = nullptr;
    if (int32_t rc = FindNamedContainer(req, &container)) return rc;
    // A not-found warning from LoadTableSets means the container has no table sets; its feedback
    // is cleared and an empty list is built, while any other failure ends the request.
    int32_t rc = LoadTableSets(req, container);
    if (rc == MDS_RET_WARN && fb->WCode == MDS_RET_WARN_NOTFND) {
      spi::ClearFeedback(fb);  // none: an empty list
    } else if (rc != MDS_RET_OK) {
      return rc;
    }
    std::vector<Listed> listed;
    {
      // The chain is walked and the list is built under the directory mutex, so the chain stays as
      // it was between reading a row and copying its texts.
      MutexHold listing(req.ctl(), req.dir()->mutex, fb);
      if ((rc = listing.Failure())) return rc;
      for (const DIR_CTSDEF* row = container->tableSets.head; row != nullptr; row = row->next) {
        // Both the master and the version come from the definition, which is read once here.
        const DIR_TBLDEF* def = row->definition;
        listed.push_back({row, def != nullptr ? def->master : nullptr,
                          def != nullptr ? def->fields.tableVersion : uint8_t{0}});
      }
      if (Keep(NewTableSetList(listed)) == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, "MDS_LST_HDR-CTS");
    }
    return MDS_RET_OK;
  }

 private:
  const MDS_EXT_CTNREF* ref_;
};

}  // namespace

// Same order as the cache lists: clear the list, run the request, and hand the list over only on
// success.
extern "C" int32_t AdmLstCtsTbl(MDS_CTL_HDL* hdl, MDS_EXT_TBLREF* ref, MDS_LST_HDR** list,
                                MDS_FEEDBACK* fb, uint32_t flags) {
  ListWork::Clear(list);
  ListTableSetsOfTable work(ref, list);
  const int32_t rc = RunAdminRequest(kAdmLstCtsTbl, hdl, fb, flags, work);
  if (spi::IsSuccess(rc)) work.HandOver();
  return rc;
}

extern "C" int32_t AdmLstCtsCtn(MDS_CTL_HDL* hdl, MDS_EXT_CTNREF* ref, MDS_LST_HDR** list,
                                MDS_FEEDBACK* fb, uint32_t flags) {
  ListWork::Clear(list);
  ListTableSetsOfContainer work(ref, list);
  const int32_t rc = RunAdminRequest(kAdmLstCtsCtn, hdl, fb, flags, work);
  if (spi::IsSuccess(rc)) work.HandOver();
  return rc;
}
