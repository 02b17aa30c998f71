/*
 * Walks the instance at three nested levels. VisitTableSets lists the containers. Container lists
 * one container's table sets and opens a single session for all of them. TableSet turns one list
 * entry into a table reference, then acquires, visits and releases a statement. Each level makes a
 * fresh private feedback record before every call, so a failure handed to the visitor carries only
 * that call's text. Each list buffer is freed with std::free by the level that asked for it, on
 * every path.
 */
#include "mds/data/table_set_visit.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "mds/admin/adm_lists.h"
#include "mds/session/session_close.h"
#include "mds/session/session_open.h"
#include "spi/feedback.h"

namespace mds::data {
namespace {

void TableSet(MDS_SES_HDL* ses, const MDS_LST_CTS& cts, TableSetPlace place,
              TableSetVisitor& visitor) {
  // These views point into the list entry, which lives in the buffer that Container frees only
  // after all its table sets are done, so they stay valid for the visitor's calls.
  place.schema = std::string_view(cts.schema, cts.schemaLength);
  place.table = std::string_view(cts.table, cts.tableLength);
  MDS_EXT_TBLREF ref{};
  // dsWord packs two bytes: the high byte becomes the reference's code here, and the low byte is
  // passed to the acquire below, so 0x0203 gives 2 here and 3 there.
  ref.dsCode = static_cast<uint8_t>(cts.dsWord >> 8);
  ref.version = cts.version;
  ref.schemaLen = static_cast<uint8_t>(cts.schemaLength);
  std::memcpy(ref.schema, cts.schema, cts.schemaLength);
  ref.tableLen = static_cast<uint8_t>(cts.tableLength);
  std::memcpy(ref.table, cts.table, cts.tableLength);
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  MDS_STBL_STMT* stmt = nullptr;
  // A success answer that leaves the statement null is reported as a failure too, under that
  // answer's code.
  if (int32_t rc = Mds_StmAcquire(ses, &ref, cts.dsWord & 0xFF, &stmt, &fb, 0);
      !spi::IsSuccess(rc) || stmt == nullptr) {
    visitor.Failed(place, "statement acquire", rc, fb);
    return;
  }
  visitor.Visit(ses, stmt, place);
  // Reset after the visit so that a release failure reports only the release's record.
  fb = spi::PrivateFeedback();
  if (int32_t rc = stmt->release(stmt, &fb, 0); !spi::IsSuccess(rc)) {
    visitor.Failed(place, "statement release", rc, fb);
  }
}

void Container(MDS_CTL_HDL* hdl, std::string_view name, TableSetVisitor& visitor,
               uint32_t sessionFlags) {
  // Failures at the container's own steps report the place with schema and table empty.
  const TableSetPlace place{name, {}, {}};
  MDS_EXT_CTNREF ref{};
  ref.nameLength = static_cast<uint16_t>(name.size());
  std::memcpy(ref.name, name.data(), name.size());
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  MDS_LST_HDR* sets = nullptr;
  const int32_t rc = AdmLstCtsCtn(hdl, &ref, &sets, &fb, 0);
  // A failed list is reported. A successful call that gives no buffer is skipped silently.
  // std::free does nothing on null, so the free below covers both cases.
  if (!spi::IsSuccess(rc) || sets == nullptr) {
    if (!spi::IsSuccess(rc)) visitor.Failed(place, "table-set list", rc, fb);
    std::free(sets);
    return;
  }
  // A container with no table sets opens no session.
  if (sets->count > 0) {
    // The session is opened on this container alone: container T1 gives "wqlmds:T1;".
    const std::string options = "wqlmds:" + std::string(name) + ";";
    MDS_SES_HDL* ses = nullptr;
    fb = spi::PrivateFeedback();
    if (int32_t open = Mds_SesOpen(hdl, static_cast<uint16_t>(options.size()), options.data(),
                                   &ses, &fb, sessionFlags);
        !spi::IsSuccess(open) || ses == nullptr) {
      visitor.Failed(place, "session open", open, fb);
    } else {
      const auto* cts = static_cast<const MDS_LST_CTS*>(sets->entries);
      // Every table set shares this one session. A table set that fails reports inside TableSet,
      // and the loop goes on.
      for (uint32_t i = 0; i < sets->count; ++i) TableSet(ses, cts[i], place, visitor);
      fb = spi::PrivateFeedback();
      if (int32_t close = Mds_SesClose(ses, &fb, 0); !spi::IsSuccess(close)) {
        visitor.Failed(place, "session close", close, fb);
      }
    }
  }
  std::free(sets);
}

}  // namespace

// A failed container list ends the whole walk with an empty place. Otherwise each container is
// walked in list order.
void VisitTableSets(MDS_CTL_HDL* hdl, TableSetVisitor& visitor, uint32_t sessionFlags) {
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  MDS_LST_HDR* containers = nullptr;
  if (int32_t rc = AdmLstCtn(hdl, &containers, &fb, 0);
      !spi::IsSuccess(rc) || containers == nullptr) {
    visitor.Failed({}, "container list", rc, fb);
    std::free(containers);
    return;
  }
  const auto* ctn = static_cast<const MDS_LST_CTN*>(containers->entries);
  for (uint32_t i = 0; i < containers->count; ++i) {
    Container(hdl, std::string_view(ctn[i].name, ctn[i].nameLength), visitor, sessionFlags);
  }
  std::free(containers);
}

}  // namespace mds::data
