// AdmLstCtn and AdmLstTbl: the containers and the table versions as the
// caches hold them, counted and written within one holding of the
// directory mutex so that the count and the entries agree.
#include "mds/admin/adm_lists.h"
#include "mds/admin/list_block.h"
#include "mds/directory/ctn_cache.h"
#include "mds/directory/dir_mutex.h"
#include "mds/directory/mst_cache.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

using namespace mds::admin;
using namespace mds::directory;

namespace {

// Lists the container cache by walking its chain twice, once to size the list and once to fill it.
class ListContainers final : public ListWork {
 public:
  explicit ListContainers(MDS_LST_HDR** out) : ListWork(out) {}

  int32_t Attempt(AdminRequest& req) override {
    MutexHold listing(req.ctl(), req.dir()->mutex, req.fb());
    if (int32_t rc = listing.Failure()) return rc;
    const CTN_CACHE& cache = req.dir()->ctnCache;
    std::size_t count = 0;
    std::size_t texts = 0;
    // The second walk writes one entry per node into room sized by this walk, so no node may be
    // added between the walks; both lie inside the same hold.
    for (const DIR_CTNDEF* c = cache.head; c != nullptr; c = c->next) {
      ++count;
      texts += TextBytes(c->Name());
    }
    // The list holds count fixed-size entries plus texts bytes of names; Keep's result is tested,
    // so a null from NewList still reaches the check below.
    MDS_LST_HDR* list = Keep(NewList(MDS_LST_CTN_FMTID, count, sizeof(MDS_LST_CTN), texts));
    if (list == nullptr) return spi::Fail(req.fb(), MDS_RET_SYS_MALLOC, "MDS_LST_HDR-CTN");
    MDS_LST_CTN* entry = EntriesOf<MDS_LST_CTN>(list);
    TextArea area = TextsOf<MDS_LST_CTN>(list);
    // entry advances with c, so entries come out in the order of the cache's chain.
    for (const DIR_CTNDEF* c = cache.head; c != nullptr; c = c->next, ++entry) {
      entry->name = area.Put(c->Name());
      // -1: no table set loaded for the container (none yet, or none at all).
      entry->tableSets = c->tableSets.count != 0 ? static_cast<int16_t>(c->tableSets.count) : -1;
      entry->nameLength = c->nameLength;
      entry->number = ContainerNumber(*c);
    }
    return MDS_RET_OK;
  }
};

class ListTables final : public ListWork {
 public:
  explicit ListTables(MDS_LST_HDR** out) : ListWork(out) {}

  int32_t Attempt(AdminRequest& req) override {
    MutexHold listing(req.ctl(), req.dir()->mutex, req.fb());
    if (int32_t rc = listing.Failure()) return rc;
    const MST_CACHE& cache = req.dir()->mstCache;
    std::size_t count = 0;
    std::size_t texts = 0;
    // A master adds one entry per version slot that holds a table, and each entry carries its own
    // copy of the schema and table names: a master with versions 1 and 3 set adds 2 entries and
    // twice its two names' text bytes.
    for (const DIR_TBLMST* m = cache.head; m != nullptr; m = m->next) {
      const std::size_t versions = VersionsOf(*m);
      count += versions;
      texts += versions * (TextBytes(m->Schema()) + TextBytes(m->Table()));
    }
    MDS_LST_HDR* list = Keep(NewList(MDS_LST_TBL_FMTID, count, sizeof(MDS_LST_TBL), texts));
    if (list == nullptr) return spi::Fail(req.fb(), MDS_RET_SYS_MALLOC, "MDS_LST_HDR-TBL");
    MDS_LST_TBL* entry = EntriesOf<MDS_LST_TBL>(list);
    TextArea area = TextsOf<MDS_LST_TBL>(list);
    for (const DIR_TBLMST* m = cache.head; m != nullptr; m = m->next) {
      // This uses the same slot range and nonzero test as VersionsOf, so the entries written match
      // the count allocated above.
      for (std::size_t v = 1; v < kMasterVersionSlots; ++v) {
        if (m->tableNumbers[v] == 0) continue;
        entry->schema = area.Put(m->Schema());
        entry->table = area.Put(m->Table());
        entry->dsCode = m->dsCode;
        // The version is the slot index itself.
        entry->version = static_cast<uint8_t>(v);
        entry->schemaLength = m->schemaLength;
        entry->tableLength = m->tableLength;
        entry->tId = m->tableNumbers[v];
        ++entry;
      }
    }
    return MDS_RET_OK;
  }

 private:
  // Versions 1..255 that hold a table; slot 0 is never a version.
  static std::size_t VersionsOf(const DIR_TBLMST& master) {
    std::size_t n = 0;
    // The comparison adds 1 for each nonzero slot.
    for (std::size_t v = 1; v < kMasterVersionSlots; ++v) n += master.tableNumbers[v] != 0;
    return n;
  }
};

}  // namespace

extern "C" int32_t AdmLstCtn(MDS_CTL_HDL* hdl, MDS_LST_HDR** list, MDS_FEEDBACK* fb,
                             uint32_t flags) {
  // The caller's list is cleared before any work, and HandOver runs only when IsSuccess accepts
  // rc, so a failed request hands over no list.
  ListWork::Clear(list);
  ListContainers work(list);
  const int32_t rc = RunAdminRequest(kAdmLstCtn, hdl, fb, flags, work);
  if (spi::IsSuccess(rc)) work.HandOver();
  return rc;
}

extern "C" int32_t AdmLstTbl(MDS_CTL_HDL* hdl, MDS_LST_HDR** list, MDS_FEEDBACK* fb,
                             uint32_t flags) {
  ListWork::Clear(list);
  ListTables work(list);
  const int32_t rc = RunAdminRequest(kAdmLstTbl, hdl, fb, flags, work);
  if (spi::IsSuccess(rc)) work.HandOver();
  return rc;
}
