// A row table's life through the slots of a started instance's handle, as
// the store's Java bridge leads it: generate, acquire the prepare
// definition, prepare, release.
#include <gtest/gtest.h>

#include <cstring>

#include "mds/admin/adm_table.h"
#include "mds/instance/instance_testing.h"
#include "mds/rowtable/rrs_ops.h"
#include "mds/testing/scratch_instance.h"
#include "mds/testing/table_input.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace {

using mds::instance::testing::CreateUri;
using mds::instance::testing::Start;
using mds::instance::testing::Terminate;
using spi::testing::NewFeedback;

// Reads the handle's slot at `position`, used as a plain array index, and casts it to the
// operation's function type Fn; the MDS_CTL_SLOT_* constants below are passed as they stand.
template <typename Fn>
Fn Slot(MDS_CTL_HDL* hdl, int position) {
  return reinterpret_cast<Fn>(hdl->slots[position]);
}

// Each step feeds the next: the table created through the admin slot is generated as a row table,
// its prepare definition is acquired and filled before prepare, and release runs before the
// instance is terminated; an ASSERT stops the test at the first failing step and prints the
// feedback text.
TEST(RowTableSlots, ARowTablesLifeThroughTheHandle) {
  mds::testing::ScratchLocation location;
  MDS_FEEDBACK fb = NewFeedback();
  MDS_CTL_HDL* hdl = nullptr;
  ASSERT_EQ(Start(CreateUri("prv", location.path()), &hdl, &fb), 0) << fb.MdsTxt;

  mds::testing::TableSketch sketch = mds::testing::Table("S", "T", {{"ID", "INTEGER"}});
  sketch.ds = 0x13;
  sketch.columns = {{"ID", "NUMBER", 0, 0, 10}, {"NOTE", "VARCHAR2", 30, 0x1}};
  sketch.key = mds::testing::KeySketch{"PK", {1}};
  mds::testing::OwnedCreateInput input = mds::testing::MakeCreateInput(sketch);
  ASSERT_EQ(Slot<PFN_AdmCreTbl>(hdl, MDS_CTL_SLOT_ADMCRETBL)(hdl, input.get(), &fb, 0), 0)
      << fb.MdsTxt;

  const MDS_EXT_TBLREF ref = mds::testing::TableRef(sketch);
  // The character set name is given by its length, five bytes with no NUL; the generated row table
  // is expected to carry the UTF-8 flag from it.
  MDS_EXT_CHRREF charset{};
  charset.length = 5;
  std::memcpy(charset.name, "UTF-8", 5);
  MDS_RRS_TBL* table = nullptr;
  ASSERT_EQ(Slot<PFN_AdmGenRtb>(hdl, MDS_CTL_SLOT_ADMGENRTB)(hdl, &ref, &charset, &table, &fb, 0),
            0)
      << fb.MdsTxt;
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->flags & MDS_RRS_FLG_UTF8);

  MDS_RRS_PDEF* pdef = nullptr;
  ASSERT_EQ(Slot<PFN_Mds_RrsPdefAcquire>(hdl, MDS_CTL_SLOT_RRSPDEFACQUIRE)(
                hdl, table, 0, 0, &pdef, &fb, MDS_RRS_OPT_SOURCE | MDS_RRS_OPT_TARGET),
            0)
      << fb.MdsTxt;
  // The acquired definition is filled in between acquire and prepare, and the same source and
  // target options are passed to both calls.
  pdef->flags = MDS_PDEF_EXT_SOURCE | MDS_PDEF_EXT_TARGET;
  pdef->srcOperWord = 10;
  pdef->tarOperWord = 2 | MDS_RRS_MOD_PKD;
  ASSERT_EQ(Slot<PFN_Mds_RrsPrepare>(hdl, MDS_CTL_SLOT_RRSPREPARE)(
                hdl, table, &fb, MDS_RRS_OPT_SOURCE | MDS_RRS_OPT_TARGET),
            0)
      << fb.MdsTxt;
  EXPECT_NE(table->EdsSrc.text, nullptr);
  EXPECT_NE(table->EdsTar.text, nullptr);
  // EXPECT rather than ASSERT, so a failed release still lets Terminate run.
  EXPECT_EQ(Slot<PFN_Mds_RrsRelease>(hdl, MDS_CTL_SLOT_RRSRELEASE)(hdl, table, &fb, 0), 0)
      << fb.MdsTxt;
  EXPECT_EQ(Terminate(hdl, &fb), 0) << fb.MdsTxt;
}

}  // namespace
