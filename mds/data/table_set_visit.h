// Every table set of an instance, one after another, through the store's
// own statement machinery: for each container a session of its own, and
// in it a statement acquired on each of the container's table sets, handed
// to the visitor and released again. The store's open repairs (the LOB
// purge) and the store checker walk the store this way.
//
// A step that fails (a list, a session's open or close, a statement's
// acquire or release) is told to the visitor and skipped: the walk goes
// on with the next container or table set.
#pragma once

#include <cstdint>
#include <string_view>

#include "mds/data/statement.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

namespace mds::data {

// Where the walk stands: a container, and in it a table set (schema and
// table empty while the walk is at the container's own steps).
struct TableSetPlace {
  std::string_view container;
  std::string_view schema;
  std::string_view table;
};

class TableSetVisitor {
 public:
  virtual void Visit(MDS_SES_HDL* ses, MDS_STBL_STMT* stmt, const TableSetPlace& place) = 0;
  // `step`: "container list", "table-set list", "session open", "session
  // close", "statement acquire" or "statement release".
  virtual void Failed(const TableSetPlace& place, const char* step, int32_t rc,
                      const MDS_FEEDBACK& fb) = 0;

 protected:
  ~TableSetVisitor() = default;
};

// Walks the instance of `hdl`; its sessions are opened with
// `sessionFlags` (MDS_SES_OPEN_INTERNAL for the store's own walks).
void VisitTableSets(MDS_CTL_HDL* hdl, TableSetVisitor& visitor, uint32_t sessionFlags = 0);

}  // namespace mds::data
