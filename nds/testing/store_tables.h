// Test helper of the back ends' row moves: the store holding a back end's
// external tables, each declared with the back end's own type names (its
// type map, as the sketches give it). Create makes an instance at a
// location with one container, each table and its table set, one session
// on the container and one statement per table; Close (or the end) ends
// them. Each back end's fixture turns the store rows ReadEach hands it into
// its own row form.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "mds/admin/tbl_ref.h"
#include "mds/data/mds_stbl_query.h"
#include "mds/data/statement.h"
#include "mds/session/mds_ses_hdl.h"
#include "mds/testing/table_input.h"
#include "spi/row_table.h"

namespace nds::testing {

struct StoreLayout {
  std::string container;
  // The tables in the order statements and queries number them.
  std::vector<mds::testing::TableSketch> tables;
  // Tables declared in the container too, with no statement of their own.
  std::vector<mds::testing::TableSketch> declared = {};
};

class StoreTables {
 public:
  StoreTables() = default;
  ~StoreTables();
  StoreTables(const StoreTables&) = delete;
  StoreTables& operator=(const StoreTables&) = delete;

  // Makes the instance and opens it: "" or what failed.
  std::string Create(const std::string& location, StoreLayout layout);
  std::string Close();

  MDS_CTL_HDL* instance() const { return hdl_; }
  MDS_SES_HDL* session() const { return ses_; }
  MDS_STBL_STMT* statement(std::size_t table = 0) const { return stmts_[table]; }
  MDS_RRS_TBL* statementTable(std::size_t table = 0) const { return stmts_[table]->head.table; }
  MDS_EXT_TBLREF Reference(std::size_t table = 0) const;
  // A read-only query of the table (released at Close), or null.
  MDS_STBL_QUERY* Query(std::size_t table = 0);
  // Every row of the table, read by a query of its own and handed to `row`
  // as the query's head holds it; `*error` says what failed (`row` may set
  // it too), and reading stops there.
  void ReadEach(std::size_t table, std::string* error,
                const std::function<void(MDS_STBL_QUERY& q)>& row);

 private:
  std::string Declare(const mds::testing::TableSketch& table);

  StoreLayout layout_;
  MDS_CTL_HDL* hdl_ = nullptr;
  MDS_SES_HDL* ses_ = nullptr;
  std::vector<MDS_STBL_STMT*> stmts_;
  std::vector<MDS_STBL_QUERY*> queries_;
};

}  // namespace nds::testing
