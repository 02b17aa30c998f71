// Test helper of the Oracle back end's row moves: the store that holds
// the two end-to-end tables (ora_wide.h), declared with Oracle type names
// (data source Oracle), and its rows read back in their comparable form
// through the store's own query and value conversion (Mds_ImgCvt for
// NUMBER and DATE).
#pragma once

#include <string>
#include <vector>

#include "mds/admin/tbl_ref.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"
#include "mds/session/mds_ses_hdl.h"
#include "nds/oracle/testing/ora_wide.h"
#include "spi/row_table.h"

namespace nds::oracle::testing {

// The store: an instance with one container, both tables in its table
// set, one session and one statement per table.
class OraStore {
 public:
  OraStore() = default;
  ~OraStore();
  OraStore(const OraStore&) = delete;
  OraStore& operator=(const OraStore&) = delete;

  std::string Create(const std::string& location);
  std::string Close();

  MDS_CTL_HDL* instance() const { return hdl_; }
  MDS_SES_HDL* session() const { return ses_; }
  MDS_STBL_STMT* statement(OraTable table) const;
  MDS_RRS_TBL* statementTable(OraTable table) const;
  // A read-only query of the table (released at Close).
  MDS_STBL_QUERY* Query(OraTable table);
  // Every row, by ID, read by a query of its own.
  std::vector<OraRow> ReadAll(OraTable table, std::string* error);

 private:
  MDS_CTL_HDL* hdl_ = nullptr;
  MDS_SES_HDL* ses_ = nullptr;
  MDS_STBL_STMT* stmts_[2] = {nullptr, nullptr};
  std::vector<MDS_STBL_QUERY*> queries_;
};

}  // namespace nds::oracle::testing
