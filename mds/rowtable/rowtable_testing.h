// Test helpers of the row-table tests: a services vector bound as an
// instance binds it, table definitions and masters built as table creation
// builds them (outside any directory), and generated row tables made from
// them as generation makes them.
//
//   BoundVector spi;
//   DraftedTable t(Table("S", "T", {{"ID", "INTEGER"}}));
//   OwnedRowTable rt = MakeRowTable(ctl, t, "UTF-8");
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "mds/admin/create_input.h"
#include "mds/admin/tbl_define.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/directory/mst_cache.h"
#include "mds/registry/ds_registry.h"
#include "mds/rowtable/rrs_format.h"
#include "mds/rowtable/rrs_live.h"
#include "mds/rowtable/rrs_prepare_parts.h"
#include "mds/testing/table_input.h"
#include "spi/feedback_testing.h"
#include "spi/requester_id.h"
#include "spi/services_bind.h"

namespace mds::rowtable::testing {

using mds::testing::ColumnSketch;
using mds::testing::IndexSketch;
using mds::testing::KeySketch;
using mds::testing::Table;
using mds::testing::TableSketch;
using spi::testing::NewFeedback;

// A services vector bound for a store instance; unbound at the end.
class BoundVector {
 public:
  BoundVector() {
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(MDS_Spi_Bind(&dsc_, spi::kInstanceRequester, nullptr, &fb, 0), 0) << fb.MdsTxt;
  }
  ~BoundVector() {
    MDS_FEEDBACK fb = NewFeedback();
    if (dsc_ != nullptr) Spi_Unbind(dsc_, &fb);
  }
  BoundVector(const BoundVector&) = delete;
  BoundVector& operator=(const BoundVector&) = delete;
  MDS_SPI_DSC* get() const { return dsc_; }

 private:
  MDS_SPI_DSC* dsc_ = nullptr;
};

struct DefinitionFree {
  void operator()(DIR_TBLDEF* def) const { mds::directory::FreeDefinition(def); }
};
struct MasterFree {
  void operator()(DIR_TBLMST* master) const { mds::directory::FreeMasterEntry(master); }
};

// A version of a table as its creation leaves it: the definition (table
// number `number`), the master, and the input with the layout written
// back into its columns.
struct DraftedTable {
  explicit DraftedTable(const TableSketch& sketch, uint16_t number = 77)
      : input(mds::testing::MakeCreateInput(sketch)) {
    ctl.hdl.FMTID = MDS_CTL_HDL_FMTID;
    ctl.hdl.owner = &ctl;
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(mds::admin::CheckCreateInput(input.get(), &fb), 0) << fb.MdsTxt;
    const MdsVector* entry = nullptr;
    EXPECT_EQ(Mds_DsVectorGet(sketch.ds >> 4, sketch.ds & 0xF, &entry, nullptr), 0);
    EXPECT_EQ(mds::admin::DraftTable(&ctl.hdl, input.get(), entry->catalogue, &draft, &fb), 0)
        << fb.MdsTxt;
    def.reset(mds::admin::NewDraftDefinition(draft));
    EXPECT_EQ(mds::admin::FillDefinition(&ctl, draft, number, def.get(), &fb), 0) << fb.MdsTxt;
    mds::directory::MasterRecord record;
    record.versionCount = 1;
    record.dsCode = sketch.ds;
    record.tableNumbers[sketch.version] = number;
    record.schema = sketch.schema;
    record.table = sketch.table;
    master.reset(mds::directory::NewMasterEntry(record));
    def->master = master.get();
    ref = mds::testing::TableRef(sketch);
  }

  const MDS_INP_TCOL& column(std::size_t i) const { return input->colSet[i]; }

  CTL_DSC ctl{};  // the layout reads the instance's flags only
  mds::testing::OwnedCreateInput input;
  mds::admin::TableDraft draft;
  std::unique_ptr<DIR_TBLDEF, DefinitionFree> def;
  std::unique_ptr<DIR_TBLMST, MasterFree> master;
  MDS_EXT_TBLREF ref{};
};

struct RowTableFree {
  void operator()(MDS_RRS_TBL* table) const {
    FreePrepareParts(*table);
    ForgetLive(table);
    FreeGenerated(table);
  }
};
using OwnedRowTable = std::unique_ptr<MDS_RRS_TBL, RowTableFree>;

// A generated row table of `t` in `charset` for `ctl` (whose services
// vector opens the character set), bound and noted live, without LOB
// list area unless asked. Null when a step fails (with `fb` telling).
inline OwnedRowTable MakeRowTable(CTL_DSC* ctl, const DraftedTable& t, std::string_view charset,
                                  MDS_FEEDBACK* fb, bool withLobArea = false) {
  OwnedRowTable table(NewGenerated(ctl, *t.def, *t.master, t.ref, charset, withLobArea));
  if (!table) return nullptr;
  const auto pointers = static_cast<int32_t>(PointerCount(*t.def));
  if (Mds_RrsBind(ctl, table.get(), t.def.get(), pointers, fb) != 0) return nullptr;
  if (NoteLive(table.get(), ctl, fb) != 0) return nullptr;
  return table;
}

// A scratch instance with its directory open and its services vector
// bound: the row-table operations of its handle run as on a started
// instance.
class RowTableInstance : public mds::directory::testing::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
    ctl()->spi = spi_.get();
  }
  void TearDown() override {
    ctl()->spi = nullptr;
    DirectoryTest::TearDown();
  }

  MDS_CTL_HDL* hdl() { return &ctl()->hdl; }

  BoundVector spi_;
};

}  // namespace mds::rowtable::testing
