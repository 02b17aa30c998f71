// Test helper of the Oracle back end's row moves: the store that holds
// the two end-to-end tables (ora_wide.h), declared with Oracle type names
// (data source Oracle), and its rows read back in their comparable form
// through the store's own query and value conversion (Mds_ImgCvt for
// NUMBER and DATE).
#pragma once

#include <string>
#include <vector>

#include "nds/oracle/testing/ora_wide.h"
#include "nds/testing/store_tables.h"

namespace nds::oracle::testing {

// The store: an instance with one container, both tables and the limits
// tables (ora_limits.h) in its table set, one session and one statement
// per table.
class OraStore : public nds::testing::StoreTables {
 public:
  // The first limits table's place among the tables.
  static constexpr std::size_t kLimits = 2;

  std::string Create(const std::string& location);

  MDS_STBL_STMT* statement(OraTable table) const { return StoreTables::statement(At(table)); }
  MDS_RRS_TBL* statementTable(OraTable table) const {
    return StoreTables::statementTable(At(table));
  }
  // A read-only query of the table (released at Close).
  MDS_STBL_QUERY* Query(OraTable table) { return StoreTables::Query(At(table)); }
  // Every row, by ID, read by a query of its own.
  std::vector<OraRow> ReadAll(OraTable table, std::string* error);

 private:
  static std::size_t At(OraTable table) { return static_cast<std::size_t>(table); }
};

}  // namespace nds::oracle::testing
